/*
 * Records the default sink's monitor source through a PulseAudio client whose main loop runs only
 * inside these methods. open closes any stream, then connect, query_default_sink and query_sink
 * each send one request and spin run_until, bounded by op_timeout_, until a callback sets the done
 * flag of a wait struct on the caller's stack. It then creates a record stream in the sink's
 * format (or float), waits for it to become ready and uncorks it in start_stream. next_packet
 * drives the loop with the non-blocking pump and copies one fragment into packet_, which the
 * returned span points at. close drops only the stream, release also drops the context, and the
 * destructor frees the loop last.
 */
#include "platform/linux/pulse_loopback.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace orv::platform {

namespace {

// Stream buffering: the server sends 10 ms fragments and keeps at most one second for us.
constexpr std::uint32_t kFragmentMs = 10;
// open turns both durations into bytes of the stream's format for maxlength and fragsize.
constexpr std::uint32_t kMaxBufferMs = 1000;
// Upper bound of callbacks dispatched by one non-blocking pump.
constexpr int kMaxPumpRounds = 64;

// Pairs a PulseAudio error code with pa_strerror's text, or an empty message when there is none.
LoopbackError pulse_error(LoopbackStep step, int code) {
  const char* text = pa_strerror(code);
  return LoopbackError{step, text != nullptr ? text : "", static_cast<std::uint32_t>(code)};
}

// The stream format for a sink: its own where we convert it directly, else float.
LoopbackFormat stream_format_for(const pa_sample_spec& sink, pa_sample_spec& stream) {
  stream = sink;
  LoopbackFormat f;
  switch (sink.format) {
    case PA_SAMPLE_S16LE: f.tag = kWaveFormatPcm; f.bits = 16; break;
    case PA_SAMPLE_S24LE: f.tag = kWaveFormatPcm; f.bits = 24; break;
    case PA_SAMPLE_S32LE: f.tag = kWaveFormatPcm; f.bits = 32; break;
    case PA_SAMPLE_FLOAT32LE: f.tag = kWaveFormatIeeeFloat; f.bits = 32; break;
    default:
      // Any other sink format is requested as little-endian float, and the server converts to it;
      // rate and channels stay the sink's.
      stream.format = PA_SAMPLE_FLOAT32LE;
      f.tag = kWaveFormatIeeeFloat;
      f.bits = 32;
      break;
  }
  f.rate = stream.rate;
  f.channels = stream.channels;
  return f;
}

// Completion of one server query; the callbacks fill it in.
struct ServerInfoWait {
  // done is set by every callback, answered only when the server sent info, so a failed request
  // ends the wait but still yields an error.
  bool done = false;
  bool answered = false;
  std::string default_sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* w = static_cast<ServerInfoWait*>(userdata);
  if (info != nullptr) {
    w->answered = true;
    if (info->default_sink_name != nullptr) w->default_sink = info->default_sink_name;
  }
  w->done = true;
}

struct SuccessWait {
  bool done = false;
  bool success = false;
};

// A nonzero success from the server means the cork change took effect.
void on_stream_success(pa_stream*, int success, void* userdata) {
  auto* w = static_cast<SuccessWait*>(userdata);
  w->success = success != 0;
  w->done = true;
}

}  // namespace

// Owned copies of the sink's fields, because the pa_sink_info handed to the callback is only valid
// during that callback.
struct PulseLoopback::SinkInfo {
  std::string description;
  std::string monitor;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

namespace {

struct SinkInfoWait {
  bool done = false;
  bool found = false;
  std::string description;
  std::string monitor;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

// A by-name query calls back for the matching sink and then once more with eol set (negative on
// failure). Only eol ends the wait, and only the first entry is kept.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* w = static_cast<SinkInfoWait*>(userdata);
  if (eol != 0) {
    w->done = true;
    return;
  }
  if (info == nullptr || w->found) return;
  w->found = true;
  if (info->description != nullptr) w->description = info->description;
  if (info->monitor_source_name != nullptr) w->monitor = info->monitor_source_name;
  w->spec = info->sample_spec;
  w->map = info->channel_map;
}

}  // namespace

PulseLoopback::PulseLoopback(std::string server, std::chrono::milliseconds op_timeout)
    : server_(std::move(server)), op_timeout_(op_timeout) {}

// The stream and context are created on this loop's API, so they are released before the loop is
// freed.
PulseLoopback::~PulseLoopback() {
  release();
  if (loop_ != nullptr) pa_mainloop_free(loop_);
}

template <class Done>
bool PulseLoopback::run_until(Done done) {
  // The deadline is fixed once, so the whole wait is bounded, not each pass. The remaining
  // microseconds are clamped to INT_MAX because pa_mainloop_prepare takes an int.
  const auto deadline = std::chrono::steady_clock::now() + op_timeout_;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // false covers both the deadline and a loop failure; callers tell these apart by checking
    // state afterwards.
    if (left <= 0) return false;
    const int timeout_us = static_cast<int>(std::min<long long>(left, INT_MAX));
    if (pa_mainloop_prepare(loop_, timeout_us) < 0) return false;
    if (pa_mainloop_poll(loop_) < 0) return false;
    if (pa_mainloop_dispatch(loop_) < 0) return false;
  }
  return true;
}

// With a zero timeout, pa_mainloop_iterate returns how many sources it dispatched, so 0 means
// nothing is ready and ends the loop early. The 64-round cap keeps a busy stream from holding
// next_packet.
bool PulseLoopback::pump() {
  for (int i = 0; i < kMaxPumpRounds; ++i) {
    const int n = pa_mainloop_iterate(loop_, 0, nullptr);
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

bool PulseLoopback::context_ready() const {
  return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseLoopback::stream_alive() const {
  return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

// Prefers the context's own last error; with no context, or when it reports PA_OK, the caller's
// fallback code is used instead.
LoopbackError PulseLoopback::context_error(LoopbackStep step, int fallback) const {
  const int code = context_ != nullptr ? pa_context_errno(context_) : PA_OK;
  return pulse_error(step, code != PA_OK ? code : fallback);
}

Result<void, LoopbackError> PulseLoopback::connect() {
  // A ready connection is reused, so repeated opens and default_device_id do not reconnect.
  if (context_ready()) return Ok{};
  if (context_ != nullptr) {
    // A connection that failed (server gone, say) is replaced, never revived.
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_ == nullptr) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return err(pulse_error(LoopbackStep::enumerator, PA_ERR_INTERNAL));
  }
  context_ = pa_context_new(pa_mainloop_get_api(loop_), "Orvanta");
  if (context_ == nullptr) return err(pulse_error(LoopbackStep::enumerator, PA_ERR_INTERNAL));
  // An empty server_ lets the client library choose the server; PA_CONTEXT_NOAUTOSPAWN keeps it
  // from starting one.
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    return err(context_error(LoopbackStep::enumerator, PA_ERR_CONNECTIONREFUSED));
  }
  // Stops at READY or at a terminal state; settled is false only on timeout or loop failure, which
  // picks the error below.
  const bool settled = run_until([this] {
    const pa_context_state_t s = pa_context_get_state(context_);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (context_ready()) return Ok{};
  return err(settled ? context_error(LoopbackStep::enumerator, PA_ERR_CONNECTIONTERMINATED)
                     : pulse_error(LoopbackStep::enumerator, PA_ERR_TIMEOUT));
}

Result<std::string, LoopbackError> PulseLoopback::query_default_sink() {
  ServerInfoWait w;
  pa_operation* op = pa_context_get_server_info(context_, on_server_info, &w);
  if (op == nullptr) return err(context_error(LoopbackStep::default_output, PA_ERR_INTERNAL));
  // The wait also ends if the context drops, since the callback might then never come.
  const bool done = run_until([&] { return w.done || !context_ready(); });
  // A cancelled operation never calls back into `w` once we return.
  if (!w.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!w.done) {
    return err(done ? context_error(LoopbackStep::default_output, PA_ERR_CONNECTIONTERMINATED)
                    : pulse_error(LoopbackStep::default_output, PA_ERR_TIMEOUT));
  }
  // The callback ran with null info, so the request itself failed.
  if (!w.answered) return err(context_error(LoopbackStep::default_output, PA_ERR_UNKNOWN));
  // A server with no default sink.
  if (w.default_sink.empty()) return err(pulse_error(LoopbackStep::default_output, PA_ERR_NOENTITY));
  return std::move(w.default_sink);
}

Result<PulseLoopback::SinkInfo, LoopbackError> PulseLoopback::query_sink(const std::string& sink) {
  SinkInfoWait w;
  pa_operation* op = pa_context_get_sink_info_by_name(context_, sink.c_str(), on_sink_info, &w);
  if (op == nullptr) return err(context_error(LoopbackStep::default_output, PA_ERR_INTERNAL));
  // Same wait and cancel pattern as query_default_sink.
  const bool done = run_until([&] { return w.done || !context_ready(); });
  if (!w.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!w.done) {
    return err(done ? context_error(LoopbackStep::default_output, PA_ERR_CONNECTIONTERMINATED)
                    : pulse_error(LoopbackStep::default_output, PA_ERR_TIMEOUT));
  }
  // The default sink vanished between the two queries.
  if (!w.found) return err(context_error(LoopbackStep::default_output, PA_ERR_NOENTITY));
  return SinkInfo{std::move(w.description), std::move(w.monitor), w.spec, w.map};
}

Result<void, LoopbackError> PulseLoopback::start_stream() {
  SuccessWait w;
  // The stream was created corked; a cork value of 0 starts data flowing. The wait also ends if
  // the stream leaves READY.
  pa_operation* op = pa_stream_cork(stream_, 0, on_stream_success, &w);
  if (op == nullptr) return err(context_error(LoopbackStep::start, PA_ERR_INTERNAL));
  const bool done = run_until([&] { return w.done || !stream_alive(); });
  if (!w.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!w.done) {
    return err(done ? context_error(LoopbackStep::start, PA_ERR_KILLED)
                    : pulse_error(LoopbackStep::start, PA_ERR_TIMEOUT));
  }
  // The server refused to uncork.
  if (!w.success) return err(context_error(LoopbackStep::start, PA_ERR_UNKNOWN));
  return Ok{};
}

Result<void, LoopbackError> PulseLoopback::open() {
  // Drops any previous stream first; the connection is kept when it is still ready.
  close();
  if (auto c = connect(); !c) return err(std::move(c).error());

  auto sink_name = query_default_sink();
  if (!sink_name) return err(std::move(sink_name).error());
  auto sink = query_sink(*sink_name);
  if (!sink) return err(std::move(sink).error());
  // Set as soon as the sink is known, so name() reports it even when a later step fails.
  name_ = sink->description;

  // Checked here so an unusable spec is reported as mix_format rather than as a stream-creation
  // failure.
  if (!pa_sample_spec_valid(&sink->spec)) return err(pulse_error(LoopbackStep::mix_format, PA_ERR_NOTSUPPORTED));
  if (sink->monitor.empty()) return err(pulse_error(LoopbackStep::get_service, PA_ERR_NOENTITY));

  pa_sample_spec spec{};
  const LoopbackFormat format = stream_format_for(sink->spec, spec);
  // An invalid map is passed as null so the library picks its default map for the channel count.
  const pa_channel_map* map = pa_channel_map_valid(&sink->map) != 0 ? &sink->map : nullptr;
  stream_ = pa_stream_new(context_, "desktop loopback", &spec, map);
  if (stream_ == nullptr) return err(context_error(LoopbackStep::activate, PA_ERR_INVALID));

  const std::size_t frame_bytes = pa_frame_size(&spec);
  // Example: 48000 Hz stereo float has 8-byte frames, so bytes_per_ms is 384, maxlength 384000 and
  // fragsize 3840; at 44100 Hz stereo S16 it is 4 × 44100 / 1000 = 176 (truncated).
  const std::size_t bytes_per_ms = frame_bytes * spec.rate / 1000;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(bytes_per_ms * kMaxBufferMs);
  attr.fragsize = static_cast<std::uint32_t>(bytes_per_ms * kFragmentMs);
  // UINT32_MAX leaves a value to the server; these three apply to playback, not recording.
  attr.tlength = UINT32_MAX;
  attr.prebuf = UINT32_MAX;
  attr.minreq = UINT32_MAX;
  // DONT_MOVE: when the sink goes away the stream dies instead of following another sink, so
  // the capture sees a failure and reopens on whatever is the default then.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_START_CORKED);
  // START_CORKED keeps audio from flowing until start_stream uncorks it; ADJUST_LATENCY asks the
  // server to size the source latency from fragsize.
  if (pa_stream_connect_record(stream_, sink->monitor.c_str(), &attr, flags) < 0) {
    // The error is read before close, which pumps the loop and could change the context's last
    // error.
    const LoopbackError e = context_error(LoopbackStep::initialize, PA_ERR_INVALID);
    close();
    return err(e);
  }
  const bool settled = run_until([this] {
    const pa_stream_state_t s = pa_stream_get_state(stream_);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!stream_alive()) {
    const LoopbackError e = settled ? context_error(LoopbackStep::initialize, PA_ERR_NOENTITY)
                                    : pulse_error(LoopbackStep::initialize, PA_ERR_TIMEOUT);
    close();
    return err(e);
  }
  if (auto s = start_stream(); !s) {
    close();
    return err(std::move(s).error());
  }
  // Format and frame size are stored only once the stream runs.
  format_ = format;
  frame_bytes_ = frame_bytes;
  return Ok{};
}

Result<std::optional<LoopbackPacket>, LoopbackError> PulseLoopback::next_packet() {
  // No open stream: before any successful open, or after close.
  if (stream_ == nullptr) return err(pulse_error(LoopbackStep::packet_size, PA_ERR_BADSTATE));
  if (!pump()) return err(context_error(LoopbackStep::packet_size, PA_ERR_CONNECTIONTERMINATED));
  // A stream that ends between calls, for instance when its sink is removed under DONT_MOVE, is
  // reported here as KILLED.
  if (!stream_alive()) return err(context_error(LoopbackStep::packet_size, PA_ERR_KILLED));

  const std::size_t readable = pa_stream_readable_size(stream_);
  // (size_t)-1 is the library's error value for this call.
  if (readable == static_cast<std::size_t>(-1)) {
    return err(context_error(LoopbackStep::packet_size, PA_ERR_BADSTATE));
  }
  // Nothing waiting is not an error; the caller simply polls again.
  if (readable == 0) return std::optional<LoopbackPacket>{};

  const void* data = nullptr;
  std::size_t nbytes = 0;
  if (pa_stream_peek(stream_, &data, &nbytes) < 0) {
    return err(context_error(LoopbackStep::get_buffer, PA_ERR_BADSTATE));
  }
  if (nbytes == 0) return std::optional<LoopbackPacket>{};  // empty after all: nothing to drop

  LoopbackPacket packet;
  // Example: 3840 bytes at 8 bytes per frame give 480 frames. The zero check guards a frame size
  // never set by a successful open.
  packet.frames = frame_bytes_ != 0 ? nbytes / frame_bytes_ : 0;
  if (data == nullptr) {
    // A hole in the record buffer: that much audio was lost.
    packet.silent = true;
    packet.discontinuity = true;
    // data becomes an empty span while frames still counts the lost length.
    packet_.clear();
  } else {
    const auto* bytes = static_cast<const std::byte*>(data);
    // Copied because pa_stream_drop below releases the fragment; the copy stays in packet_ until
    // the next call.
    packet_.assign(bytes, bytes + nbytes);
  }
  packet.data = packet_;
  // Every peek that returned data or a hole must be dropped to advance the read index.
  if (pa_stream_drop(stream_) < 0) return err(context_error(LoopbackStep::release_buffer, PA_ERR_BADSTATE));
  return std::optional<LoopbackPacket>{packet};
}

std::optional<std::string> PulseLoopback::default_device_id() {
  // The id is the default sink's name; a connection made here stays open for the next open.
  if (!connect()) return std::nullopt;
  auto sink = query_default_sink();
  if (!sink) return std::nullopt;
  return std::move(sink).value();
}

void PulseLoopback::close() {
  if (stream_ == nullptr) return;
  // Only a stream still creating or ready is disconnected; a failed or terminated one is just
  // unreferenced.
  if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
    pa_stream_disconnect(stream_);
  }
  pa_stream_unref(stream_);
  stream_ = nullptr;
  packet_.clear();
  // Let the disconnect reach the server; whatever else is pending can wait for the next call.
  if (loop_ != nullptr) pump();
}

void PulseLoopback::release() {
  close();
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
}

// Uses the client's default server and kPulseOpTimeout; nothing connects until the first open.
std::unique_ptr<LoopbackDevice> make_loopback_device() { return std::make_unique<PulseLoopback>(); }

}  // namespace orv::platform
