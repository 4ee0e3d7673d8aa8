#pragma once
// The thread "desktop-capture": what the default output plays, as a paced stream of fixed-size
// 16 kHz mono chunks into the session's live queue.
//
// The stream follows the clock, not the device: too little audio is made up with silence on time,
// too much is cut at the backlog cap (a marked gap), and a backlog that stays above its floor is
// trimmed by emitting slightly early. A default-device switch or a failing read reopens the device.
// The thread's last event is always `CaptureStopped`.

#include <memory>
#include <thread>

#include "audio/capture_clock.hpp"
#include "audio/capture_config.hpp"
#include "platform/loopback_device.hpp"

namespace orv::audio {

inline constexpr const char* kCaptureThreadName = "desktop-capture";

// Runs capture on `device` and `clock` until the stop flag is set or capture fails for good.
// Missing handles in `cfg` are replaced by private ones.
void capture_thread_main(CaptureConfig cfg, platform::LoopbackDevice& device, CaptureClock& clock);

// Starts "desktop-capture" on the platform's loopback device and the process's clock.
std::thread start_capture_thread(CaptureConfig cfg);
// The same on a given device and clock, which the thread keeps until it ends.
std::thread start_capture_thread(CaptureConfig cfg, std::unique_ptr<platform::LoopbackDevice> device,
                                 std::shared_ptr<CaptureClock> clock);

}  // namespace orv::audio
