#pragma once
// Everything the live adapter thread owns for its life. Only that thread touches it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/pipeline_stats.hpp"
#include "live/adapter.hpp"
#include "live/asr_phase.hpp"
#include "live/legacy_text.hpp"
#include "live/live_message.hpp"
#include "live/live_queue.hpp"
#include "live/live_snapshot.hpp"
#include "opus/opus_encoder.hpp"

namespace orv::live {

using MonoTime = std::chrono::steady_clock::time_point;

// The values of DESKTOP_ASR_RULE2, DESKTOP_ASR_THREADS and DESKTOP_LEGACY_TEXT.
struct AdapterSettings {
  float rule2 = 1.2f;
  std::int32_t num_threads = 2;
  bool audio_uplink = true;
};

AdapterSettings read_adapter_settings(const platform::Env& env);

struct AdapterState {
  // settings
  float rule2 = 1.2f;
  std::int32_t num_threads = 2;
  bool audio_uplink = true;

  // audio level
  std::optional<double> last_sound_ms;
  std::optional<double> first_audio_ms;
  std::string signal = "unknown";

  // capture
  std::string device;
  std::optional<std::string> capture_error;
  bool paused = false;

  // recognizer
  AsrState asr_phase = AsrState::Loading;
  std::string asr_code;
  std::string asr_detail;
  std::unique_ptr<WorkerLink> worker;
  std::uint64_t generation = 0;
  std::uint32_t worker_pid = 0;
  std::optional<std::string> model_dir;
  std::deque<MonoTime> restart_times;
  std::optional<MonoTime> restart_at;
  AsrEngineInfo engine;

  // transcript segments and audio timeline (legacy text)
  std::uint64_t fed_samples_total = 0;
  std::uint64_t seg = 0;
  std::string partial_text;
  std::deque<double> fed_positions;
  std::deque<double> fed_times;
  std::deque<std::pair<double, double>> feed_log;
  std::uint64_t fed_overrun = 0;

  // Opus
  std::optional<opus::OpusEncoder> encoder;
  std::vector<float> pending_samples;
  double last_frame_ms = 0.0;
  std::uint32_t packet_seq = 0;

  // counters
  std::uint64_t packets = 0;
  std::uint64_t encode_errors = 0;
  std::uint64_t fed_frames = 0;
  std::uint64_t muted_frames = 0;
  std::uint64_t unready_frames = 0;
  std::uint64_t results = 0;

  MonoTime last_stats{};

  // shared with the session
  LiveSender messages;
  std::shared_ptr<LiveQueue> queue;
  std::shared_ptr<LiveSnapshot> snapshot;
  std::shared_ptr<audio::PipelineStats> pipeline;
  std::shared_ptr<std::atomic<bool>> stop;

  // seams
  std::shared_ptr<LegacyText> legacy;  // null: legacy text mode is not available
  AdapterHooks hooks;                  // filled with the defaults by adapter_state_new

  double epoch_now() const { return hooks.epoch_now(); }
  MonoTime mono_now() const { return hooks.mono_now(); }
  void send(LiveMessage m) const { messages.send(std::move(m)); }
};

// Reads the environment once and builds the state from the start arguments.
AdapterState adapter_state_new(AdapterStart start);

}  // namespace orv::live
