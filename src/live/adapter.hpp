#pragma once
// The thread "desktop-asr-adapter" of a live session in mode "text": the only consumer of the
// session's LiveQueue and the only producer of its LiveMessage channel. By default it cuts the
// captured audio into 20 ms frames and sends them as numbered Opus packets; with
// DESKTOP_LEGACY_TEXT it feeds a local recognition worker instead.
//
// It ends after a `Stop` event, or when the stop flag is set and the queue is empty; its last
// message is the final statistics, then it releases the sender (the uplink task then ends).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "audio/pipeline_stats.hpp"
#include "base/result.hpp"
#include "live/live_message.hpp"
#include "live/live_queue.hpp"
#include "live/live_snapshot.hpp"
#include "opus/opus_encoder.hpp"
#include "platform/env.hpp"

namespace orv::live {

inline constexpr const char* kAdapterThreadName = "desktop-asr-adapter";

class LegacyText;

// The configured recognizer, as reported in `asr_state` also when no worker runs. The session
// start fills it from asr::asr_engine_is_cloud() and asr::asr_model_name().
struct AsrEngineInfo {
  bool cloud = false;
  std::string model;
};

// Clocks and loaders the thread uses; tests replace them to run in virtual time.
struct AdapterHooks {
  std::function<std::chrono::steady_clock::time_point()> mono_now;  // default: steady_clock
  std::function<double()> epoch_now;                                 // default: now_epoch_ms
  // default: opus::opus_load
  std::function<Result<opus::OpusEncoder, std::string>(std::int32_t bitrate)> opus_load;
  // The environment read once at start; default: the process environment.
  std::shared_ptr<const platform::Env> env;
};

// What the session start moves into the thread.
struct AdapterStart {
  LiveSender messages;
  std::shared_ptr<LiveQueue> queue;
  std::shared_ptr<LiveSnapshot> snapshot;
  std::shared_ptr<audio::PipelineStats> pipeline;
  std::shared_ptr<std::atomic<bool>> stop;
  bool paused = false;  // always false at a session's start
  AsrEngineInfo engine;
  // The recognition worker side of the legacy text mode; null while it is not built in, when that
  // mode reports the recognizer as failed.
  std::shared_ptr<LegacyText> legacy;
  AdapterHooks hooks;  // empty members take the defaults
};

// Body of the thread: reads the environment, runs the loop until the end, returns.
void adapter_thread_main(AdapterStart start);

// Starts "desktop-asr-adapter" running adapter_thread_main; the stopper joins it.
std::thread start_adapter_thread(AdapterStart start);

// False only when DESKTOP_LEGACY_TEXT is exactly "1" or exactly "true". The dial uses it too.
bool audio_uplink_enabled(const platform::Env& env);
bool audio_uplink_enabled();

}  // namespace orv::live
