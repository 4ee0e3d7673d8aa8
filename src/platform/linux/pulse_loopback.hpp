#pragma once
// Loopback capture on PulseAudio (and PipeWire's PulseAudio server): records the monitor source of
// the default sink. The device owns a non-threaded main loop that runs only inside its calls, so
// everything happens on the capture thread; every server round trip has a bounded wait.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/loopback_device.hpp"

struct pa_mainloop;
struct pa_context;
struct pa_stream;

namespace orv::platform {

// Longest wait for one server round trip (connect, query, stream set-up).
inline constexpr std::chrono::milliseconds kPulseOpTimeout{1000};

class PulseLoopback final : public LoopbackDevice {
 public:
  // `server` as PulseAudio spells it ("unix:/run/…/native"); empty for the client's default
  // (PULSE_SERVER, then the user's runtime socket). A server is never started on demand.
  explicit PulseLoopback(std::string server = {}, std::chrono::milliseconds op_timeout = kPulseOpTimeout);
  ~PulseLoopback() override;
  PulseLoopback(const PulseLoopback&) = delete;
  PulseLoopback& operator=(const PulseLoopback&) = delete;

  Result<void, LoopbackError> open() override;
  std::string name() const override { return name_; }
  LoopbackFormat format() const override { return format_; }
  Result<std::optional<LoopbackPacket>, LoopbackError> next_packet() override;
  std::optional<std::string> default_device_id() override;
  void close() override;
  void release() override;

 private:
  struct SinkInfo;

  Result<void, LoopbackError> connect();
  bool context_ready() const;
  bool stream_alive() const;
  // Runs the main loop until `done` holds or the wait bound passes; false on timeout or failure.
  template <class Done>
  bool run_until(Done done);
  // Dispatches whatever is ready without waiting.
  bool pump();
  LoopbackError context_error(LoopbackStep step, int fallback) const;
  Result<std::string, LoopbackError> query_default_sink();
  Result<SinkInfo, LoopbackError> query_sink(const std::string& sink);
  Result<void, LoopbackError> start_stream();

  std::string server_;
  std::chrono::milliseconds op_timeout_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string name_;
  LoopbackFormat format_;
  std::size_t frame_bytes_ = 0;
  std::vector<std::byte> packet_;  // copy of the last packet handed out
};

}  // namespace orv::platform
