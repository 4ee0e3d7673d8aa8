#pragma once

namespace orv::gateway {

// Initialises the TLS library for the process; later calls do nothing.
void install_crypto_provider();

}  // namespace orv::gateway
