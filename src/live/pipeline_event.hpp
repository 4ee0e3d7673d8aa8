#pragma once
// What the capture thread and the capture reopen report about the device, beside the audio.

#include <cstdint>
#include <string>
#include <variant>

namespace orv::live {

struct PipelineEvent {
  // Once, after the device opened.
  struct Opened {
    std::string device_id;  // default output device id; empty when it could not be read
    std::string name;       // friendly name
    std::uint32_t rate = 0;  // mix rate in Hz
    std::uint16_t channels = 0;
    double ts_ms = 0.0;
    bool operator==(const Opened&) const = default;
  };
  // Capture packets flagged discontinuous since the previous such event.
  struct Discontinuity {
    std::uint64_t count = 0;
    double ts_ms = 0.0;
    bool operator==(const Discontinuity&) const = default;
  };
  // The device was reopened.
  struct Reconnected {
    std::string reason;    // why it was reopened
    std::string name;      // friendly name of the new device
    double gap_ms = 0.0;   // audio lost by the reopen, at least one chunk
    std::uint32_t attempt = 0;  // 1-based number of the attempt that succeeded
    double ts_ms = 0.0;
    bool operator==(const Reconnected&) const = default;
  };
  // Every reopen attempt failed.
  struct ReopenFailed {
    std::string reason;  // why the reopen was started
    double ts_ms = 0.0;
    bool operator==(const ReopenFailed&) const = default;
  };

  std::variant<Opened, Discontinuity, Reconnected, ReopenFailed> kind;

  // Epoch milliseconds at which the event was made.
  double ts_ms() const {
    return std::visit([](const auto& e) { return e.ts_ms; }, kind);
  }
  bool operator==(const PipelineEvent&) const = default;
};

}  // namespace orv::live
