/*
 * Drives a platform loopback device for the capture thread. loopback_open fills rate, channels and
 * format and sets open. capture_drain refuses to run unless open is set. loopback_close and
 * capture_end both clear open before stopping or releasing the device, so a later drain returns
 * the not-open error.
 */
#include "audio/loopback_capture.hpp"

#include <algorithm>

#include "audio/capture_errors.hpp"

namespace orv::audio {

Result<void, std::string> loopback_open(LoopbackCapture& cap) {
  // Cleared first, so a failed open leaves the capture marked closed; rate, channels and format
  // then keep their earlier values.
  cap.open = false;
  auto opened = cap.device->open();
  // The name is kept even when a later step fails.
  cap.name = cap.device->name();
  if (!opened) return err(loopback_error_text(opened.error()));

  const platform::LoopbackFormat mix = cap.device->format();
  const std::optional<SampleFormat> format = classify_mix_format(mix);
  if (!format) {
    cap.device->close();
    return err(unsupported_mix_text(mix.tag, mix.bits));
  }
  cap.rate = mix.rate;
  cap.channels = mix.channels;
  cap.format = *format;
  cap.open = true;
  return Ok{};
}

Result<std::optional<CapturePacket>, std::string> capture_drain(LoopbackCapture& cap, CaptureClock& clock) {
  if (!cap.open) return err(std::string(kStreamNotOpen));
  std::vector<float> samples;
  // Zero channels count as one, so a packet's frames never turn into zero samples.
  const std::size_t per_frame = std::max<std::size_t>(cap.channels, 1);
  for (;;) {
    auto next = cap.device->next_packet();
    if (!next) return err(loopback_error_text(next.error()));
    if (!next->has_value()) break;
    const platform::LoopbackPacket& p = **next;
    if (p.discontinuity) ++cap.discontinuities;
    const std::size_t n = static_cast<std::size_t>(p.frames) * per_frame;
    // Silent or empty packets still add frames × channels zeros and keep the timeline intact; 480
    // silent stereo frames add 960 zeros.
    if (p.silent || p.data.empty()) {
      samples.resize(samples.size() + n, 0.0f);
    } else {
      append_converted(cap.format, p.data, n, samples);
    }
  }
  if (samples.empty()) return std::optional<CapturePacket>{};
  return std::optional<CapturePacket>{CapturePacket{std::move(samples), clock.now()}};
}

std::optional<std::string> default_render_device_id(LoopbackCapture& cap) {
  return cap.device->default_device_id();
}

void loopback_close(LoopbackCapture& cap) {
  cap.open = false;
  cap.device->close();
}

void capture_end(LoopbackCapture& cap) {
  cap.open = false;
  cap.device->release();
}

}  // namespace orv::audio
