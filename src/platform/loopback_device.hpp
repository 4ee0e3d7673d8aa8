#pragma once
// Capture of what the computer plays: the default output device opened in loopback. One device
// belongs to one capture thread; nothing here is shared between threads.
//
// The device hands over raw packets in its own sample layout; conversion to f32, downmix,
// resampling and the error texts are the capture code's business.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace orv::platform {

// WAVE format tags that the capture code understands.
inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The sample layout of an open stream, described as a WAVE format.
struct LoopbackFormat {
  std::uint16_t tag = 0;
  std::uint16_t bits = 0;  // container bits per sample
  std::uint32_t rate = 0;  // Hz
  std::uint16_t channels = 0;
  // The sub-format GUID of an extensible format, in its in-memory byte order.
  std::array<std::uint8_t, 16> sub_format{};

  bool operator==(const LoopbackFormat&) const = default;
};

// The step of opening or reading that failed; the capture code names it in its error text.
enum class LoopbackStep {
  enumerator,      // reaching the audio system
  default_output,  // finding the default output device
  activate,        // creating the capture stream object
  mix_format,      // reading the device's sample format
  initialize,      // connecting the stream in loopback
  get_service,     // reaching the device's capture side
  start,           // starting the stream
  packet_size,     // asking for the next packet (also: the stream died)
  get_buffer,      // reading a packet
  release_buffer,  // handing a packet back
};

struct LoopbackError {
  LoopbackStep step = LoopbackStep::enumerator;
  std::string message;     // the system's text for `code`; may be empty
  std::uint32_t code = 0;  // the system's error code

  bool operator==(const LoopbackError&) const = default;
};

// One captured packet. `data` stays valid until the next call on the device.
struct LoopbackPacket {
  std::span<const std::byte> data;  // frames × channels samples in the stream's format
  std::uint64_t frames = 0;
  bool discontinuity = false;  // audio was lost right before this packet
  bool silent = false;         // treat as frames × channels zeros, whatever `data` holds
};

class LoopbackDevice {
 public:
  virtual ~LoopbackDevice() = default;

  // Opens the default output device in loopback, closing any stream first. A failed open leaves
  // the device without a stream.
  virtual Result<void, LoopbackError> open() = 0;
  // The friendly name read by the last open (empty when it could not be read).
  virtual std::string name() const = 0;
  // The sample layout of the open stream.
  virtual LoopbackFormat format() const = 0;
  // The next captured packet, or nothing when none is waiting. Never blocks for audio.
  virtual Result<std::optional<LoopbackPacket>, LoopbackError> next_packet() = 0;
  // The id of the current default output device; nothing when it cannot be had.
  virtual std::optional<std::string> default_device_id() = 0;
  // Stops and releases the stream; the connection to the audio system stays.
  virtual void close() = 0;
  // End of capture: the stream and the connection.
  virtual void release() = 0;
};

// The platform's loopback device (PulseAudio on Linux), connected lazily by its first open.
std::unique_ptr<LoopbackDevice> make_loopback_device();

}  // namespace orv::platform
