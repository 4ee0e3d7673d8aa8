#pragma once

namespace orv::app {

// Starts the windowed application and returns when its event loop has ended. Failures to start
// end the process with a fatal message.
void run_app();

}  // namespace orv::app
