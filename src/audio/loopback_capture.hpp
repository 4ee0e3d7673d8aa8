#pragma once
// Loopback capture above the platform device: what the capture thread knows about the open stream,
// and the open and drain steps that turn the device's packets into f32 samples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture_clock.hpp"
#include "audio/sample_format.hpp"
#include "base/result.hpp"
#include "platform/loopback_device.hpp"

namespace orv::audio {

struct LoopbackCapture {
  explicit LoopbackCapture(platform::LoopbackDevice& d) : device(&d) {}

  platform::LoopbackDevice* device;
  std::string name;  // friendly name; empty when it could not be read
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  // Packets flagged discontinuous since the thread started; a reopen does not reset it.
  std::uint64_t discontinuities = 0;
  bool open = false;
};

// What one drain read: every packet's interleaved f32 samples in order, and the capture-clock
// time at which no further packet was waiting.
struct CapturePacket {
  std::vector<float> samples;
  double read_at = 0.0;
};

// Opens the default output in loopback; the error text on failure (the device is then closed).
Result<void, std::string> loopback_open(LoopbackCapture& cap);

// Reads every waiting packet. Nothing when none was waiting; on an error what was read is dropped.
Result<std::optional<CapturePacket>, std::string> capture_drain(LoopbackCapture& cap, CaptureClock& clock);

// The default output device's id; nothing when it cannot be had.
std::optional<std::string> default_render_device_id(LoopbackCapture& cap);

// Stops and releases the stream (before a reopen).
void loopback_close(LoopbackCapture& cap);

// End of capture: the stream and the connection to the audio system.
void capture_end(LoopbackCapture& cap);

}  // namespace orv::audio
