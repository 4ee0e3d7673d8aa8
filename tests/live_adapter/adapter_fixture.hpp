/*
 * Builds AdapterStart and AdapterState values whose clocks, environment and Opus loader come from
 * fixture fields or test-supplied functions. It also offers helpers to drain the channel, filter
 * messages by kind, and build chunks and test tones. Tests move epoch and mono between calls to
 * control the adapter's time.
 */
#pragma once
// An adapter state on virtual clocks with a channel whose messages the test reads back.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "live/adapter_core.hpp"
#include "live/adapter_state.hpp"
#include "opus/opus_encoder.hpp"
#include "platform/env.hpp"

namespace orv::live::testing {

inline Result<opus::OpusEncoder, std::string> real_opus(std::int32_t bitrate) {
  return opus::opus_load_from({"libopus.so.0"}, bitrate);
}

struct AdapterFixture {
  boost::asio::io_context io;  // never run: the receiver is read with try_receive
  LiveReceiver rx;
  std::shared_ptr<platform::MapEnv> env = std::make_shared<platform::MapEnv>();
  std::shared_ptr<LiveSnapshot> snapshot = std::make_shared<LiveSnapshot>();
  std::shared_ptr<LiveQueue> queue = live_queue_new();
  std::shared_ptr<audio::PipelineStats> pipeline = std::make_shared<audio::PipelineStats>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  double epoch = 1'700'000'000'000.0;
  std::chrono::steady_clock::time_point mono{std::chrono::hours(1)};

  // Each call makes a new channel and replaces rx, so senders from an earlier call lose their
  // receiver.
  AdapterStart start(std::function<Result<opus::OpusEncoder, std::string>(std::int32_t)> loader = real_opus) {
    LiveChannel ch = live_channel_new(io.get_executor());
    rx = std::move(ch.receiver);
    AdapterStart s;
    s.messages = std::move(ch.sender);
    s.queue = queue;
    s.snapshot = snapshot;
    s.pipeline = pipeline;
    s.stop = stop;
    s.engine = {false, "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20"};
    // The hooks read the fixture fields on every call, so changing mono or epoch later moves the
    // adapter's clocks.
    s.hooks.mono_now = [this] { return mono; };
    s.hooks.epoch_now = [this] { return epoch; };
    s.hooks.opus_load = std::move(loader);
    s.hooks.env = env;
    return s;
  }

  AdapterState state(std::function<Result<opus::OpusEncoder, std::string>(std::int32_t)> loader = real_opus) {
    return adapter_state_new(start(std::move(loader)));
  }

  // Takes every message already queued, without waiting.
  std::vector<LiveMessage> drain() {
    std::vector<LiveMessage> out;
    while (auto m = rx.try_receive()) out.push_back(std::move(*m));
    return out;
  }
};

template <class T>
std::vector<T> of_kind(const std::vector<LiveMessage>& ms) {
  std::vector<T> out;
  for (const auto& m : ms) {
    if (const auto* p = std::get_if<T>(&m.kind)) out.push_back(*p);
  }
  return out;
}

// frames equals the sample count, so every sample is one frame.
inline AudioChunk chunk(std::vector<float> samples, std::optional<double> capture_ms, double ts_ms) {
  AudioChunk c;
  c.frames = samples.size();
  c.samples = std::move(samples);
  c.capture_ms = capture_ms;
  c.ts_ms = ts_ms;
  return c;
}

inline std::vector<float> tone(std::size_t n, float amp = 0.3f) {
  std::vector<float> v(n);
  // Builds a square wave of amplitude amp, 16 samples high then 16 low, with a period of 32
  // samples. Its RMS equals amp, which is 0.3 by default.
  for (std::size_t i = 0; i < n; ++i) v[i] = amp * static_cast<float>((i % 32) < 16 ? 1 : -1);
  return v;
}

}  // namespace orv::live::testing
