/*
 * Carries out the adapter thread's steps. adapter_begin chooses the Opus uplink or the legacy
 * worker. adapter_pass_begin does timed work on each pass, adapter_handle sends one popped event
 * to its handler, and adapter_end sends the final stats and drops the shared values. Each audio
 * chunk first updates the sound or quiet signal and is swapped for zeros while paused. It then
 * goes either to opus_framing, which buffers samples in pending_samples and sends one numbered
 * packet per whole frame, or to feeding, which writes it to the worker. State changes reach the UI
 * through publish_capture_state and publish_asr_state, which write the snapshot and send messages.
 */
#include "live/adapter_core.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <type_traits>

#include "live/asr_publish.hpp"
#include "live/capture_publish.hpp"
#include "live/json_number.hpp"
#include "live/live_stats.hpp"
#include "live/opus_framing.hpp"
#include "opus/opus_bitrate.hpp"

namespace orv::live {
namespace {

// Samples per Opus frame as a size_t, so it compares directly with vector sizes in opus_framing.
constexpr std::size_t kFrame = static_cast<std::size_t>(opus::kFrameSamples);

// Detail texts for the capture state.
constexpr std::string_view kStarting = "启动中";
constexpr std::string_view kReopened = "设备切换后已重新打开";
constexpr std::string_view kUserPause = "用户暂停";
constexpr std::string_view kUserResume = "用户恢复";
constexpr std::string_view kAlreadyPaused = "已经是暂停状态";
constexpr std::string_view kAlreadyCapturing = "已经在采集";
constexpr std::string_view kRecognizerReady = "识别就绪";
constexpr std::string_view kPipeWriteFailed = "写 worker 管道失败";
constexpr std::string_view kWorkerExited = "识别进程退出";
// Legacy text mode in a build without the recognition worker side.
constexpr std::string_view kLegacyNotBuilt = "本机识别未编入此版本";

// The snapshot receives the stats value before it is moved into the message, so both hold the same
// values.
void send_stats(AdapterState& st) {
  json::Value v = live_stats_json(st);
  st.snapshot->set_stats(v);
  st.send(LiveMessage{LiveMessage::Stats{std::move(v)}});
}

// ---- audio uplink ----

void opus_framing(AdapterState& st, const AudioChunk& c, std::span<const float> audio) {
  // The capture time of the chunk's last sample is used only for real, unpaused audio that has
  // one; paused, synthetic or unanchored chunks fall back to the scheduled ts_ms.
  double t_end = (!st.paused && !c.synthetic && c.capture_ms) ? *c.capture_ms : c.ts_ms;
  st.pending_samples.insert(st.pending_samples.end(), audio.begin(), audio.end());
  std::size_t taken = 0;
  // Only whole frames are taken; the rest stays in pending_samples for the next chunk. For
  // example, with one and a half frames pending, one frame is sent and half a frame stays.
  while (st.pending_samples.size() - taken >= kFrame) {
    std::span<const float> frame(st.pending_samples.data() + taken, kFrame);
    taken += kFrame;
    // frame_time_ms derives this frame's time from t_end, the samples still buffered after it, and
    // the previous frame's time.
    std::uint64_t remaining = st.pending_samples.size() - taken;
    double t = frame_time_ms(t_end, remaining, st.last_frame_ms);
    st.last_frame_ms = t;
    // Without an encoder, frames are still taken and timed but nothing is sent, so the buffer does
    // not grow.
    if (!st.encoder) continue;
    auto encoded = opus::opus_encode_frame(*st.encoder, frame);
    // A failed encode is counted and skipped before the sequence number moves, so sent packets
    // stay consecutive.
    if (!encoded) {
      ++st.encode_errors;
      continue;
    }
    ++st.packet_seq;
    ++st.packets;
    st.send(LiveMessage{LiveMessage::Opus{opus_packet_build(st.packet_seq, packet_time_us(t), *encoded)}});
  }
  // One erase after the loop shifts the leftover samples once per chunk instead of once per frame.
  st.pending_samples.erase(st.pending_samples.begin(),
                           st.pending_samples.begin() + static_cast<std::ptrdiff_t>(taken));
}

// ---- legacy text ----

void send_transcript(AdapterState& st, std::optional<Transcript> t) {
  if (t) st.send(LiveMessage{std::move(*t)});
}

// Until the recognizer is ready, and whenever there is no worker or legacy side, the chunk is
// dropped and only counted.
void feeding(AdapterState& st, const AudioChunk& c, std::span<const float> audio, double now) {
  if (st.asr_phase != AsrState::Ready || !st.worker || !st.legacy) {
    ++st.unready_frames;
    return;
  }
  // A gap in unpaused capture closes the open segment and resets the worker, so text does not run
  // across lost audio.
  if (!st.paused && c.gap) {
    send_transcript(st, st.legacy->segment_close(st, now));
    if (!st.worker->write_reset()) {
      st.legacy->worker_died(st, kPipeWriteFailed);
      return;
    }
  }
  // fed_samples_total grows by the nominal chunk length for every fed chunk, paused or synthetic
  // ones included, so later timeline positions count them too.
  double feed_now = st.epoch_now();
  st.fed_samples_total += c.frames;
  // Only real, unpaused chunks with a capture time add a timeline point linking the sample
  // position to capture and feed times.
  if (!st.paused && !c.synthetic && c.capture_ms) {
    st.legacy->timeline_add(st, static_cast<double>(st.fed_samples_total), *c.capture_ms, feed_now);
  }
  if (st.worker->write_samples(audio)) {
    ++st.fed_frames;
  } else {
    st.legacy->worker_died(st, kPipeWriteFailed);
  }
}

// ---- events ----

void on_audio(AdapterState& st, const AudioChunk& c) {
  // first_audio_ms is set on the first chunk and serves as the quiet reference until any sound is
  // heard.
  double now = st.epoch_now();
  bool sound = chunk_has_sound(c);
  if (!st.first_audio_ms) st.first_audio_ms = now;
  if (sound) {
    st.last_sound_ms = now;
    // The signal is published only when it changes, and not while a capture error is set, because
    // the failed state then governs what is published.
    if (st.signal != "sound") {
      st.signal = "sound";
      if (!st.capture_error) publish_capture_state(st, "");
    }
  } else {
    double ref = st.last_sound_ms ? *st.last_sound_ms : *st.first_audio_ms;
    // For example, with the last sound at 10000 ms, a silent chunk at 12500 keeps the signal,
    // while one at 13000 switches it to quiet.
    if (st.signal != "quiet" && now - ref >= kQuietAfterMs) {
      st.signal = "quiet";
      if (!st.capture_error) publish_capture_state(st, "");
    }
  }

  // While paused, the level check above has already seen the real samples, but both paths get
  // zeros of the nominal length. silence must outlive audio, which points into it.
  std::vector<float> silence;
  std::span<const float> audio(c.samples);
  if (st.paused) {
    ++st.muted_frames;
    silence.assign(static_cast<std::size_t>(c.frames), 0.0f);
    audio = silence;
  }
  if (st.audio_uplink) {
    opus_framing(st, c, audio);
  } else {
    feeding(st, c, audio, now);
  }
}

// Opened publishes the device with its rate and channels as the detail. Reconnected sends a
// reconnect event whose hint depends on the pause state, adds a status message in legacy text
// mode, then republishes the capture state.
void on_pipeline(AdapterState& st, const PipelineEvent& p) {
  if (const auto* o = std::get_if<PipelineEvent::Opened>(&p.kind)) {
    st.device = o->name;
    publish_capture_state(st, "已打开（" + std::to_string(o->rate) + "Hz × " + std::to_string(o->channels) +
                                  " 声道）");
    return;
  }
  if (const auto* r = std::get_if<PipelineEvent::Reconnected>(&p.kind)) {
    st.device = r->name;
    const char* hint = st.paused
                           ? "暂停期间音频设备切换过；暂停时本来就不收音，没有额外漏听。恢复后按新的默认输出设备采集。"
                           : "检测到音频设备切换，刚才约 1\u20132 秒的提问可能没听到，请让面试官重复一下。";
    st.send(LiveMessage{LiveMessage::Event{json::Value::object({
        {"type", "reconnect"},
        {"gap_ms", number_or_null(r->gap_ms)},
        {"reason", r->reason},
        {"ts_ms", number_or_null(r->ts_ms)},
        {"attempt", r->attempt},
        {"hint", hint},
        {"paused", st.paused},
        {"source", kCaptureSource},
    })}});
    if (!st.audio_uplink) {
      st.send(LiveMessage{LiveMessage::Status{json::Value::object({
          {"type", "reconnect"},
          {"gap_ms", number_or_null(r->gap_ms)},
          {"reason", r->reason},
          {"attempt", r->attempt},
      })}});
    }
    publish_capture_state(st, kReopened);
  }
  // Discontinuity and ReopenFailed: the capture thread's own counters tell about them.
}

// A stop without a reason changes nothing. With a reason, the open segment is closed and the
// worker reset; capture states published afterwards report failed with that reason.
void on_capture_stopped(AdapterState& st, const CaptureStopped& s) {
  if (!s.reason) return;
  if (st.legacy) send_transcript(st, st.legacy->segment_close(st, st.epoch_now()));
  if (st.worker) (void)st.worker->write_reset();
  st.capture_error = *s.reason;
  publish_capture_state(st, "");
}

// Gives 0 when the line is not an object or has no numeric load_ms.
double load_ms_of(const json::Value& line) {
  if (!line.is_object()) return 0.0;
  auto it = line.find("load_ms");
  if (it == line.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

void on_worker(AdapterState& st, const LiveEvent::Worker& w) {
  if (w.generation != st.generation) return;  // an earlier worker's output, its end included
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, WorkerOutput::Ready>) {
          st.asr_phase = AsrState::Ready;
          st.asr_code.clear();
          // The load time is rounded and printed without decimals, and a non-finite value prints
          // as 0. For example, 1234.6 becomes "1235ms".
          double ms = std::round(load_ms_of(o.line));
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.0f", std::isfinite(ms) ? ms : 0.0);
          st.asr_detail = std::string("模型加载 ") + buf + "ms";
          publish_asr_state(st);
          publish_capture_state(st, kRecognizerReady);
        } else if constexpr (std::is_same_v<T, WorkerOutput::Error>) {
          st.asr_phase = AsrState::Failed;
          st.asr_code = o.code;
          st.asr_detail = o.message;
          publish_asr_state(st);
        } else if constexpr (std::is_same_v<T, WorkerOutput::Result>) {
          // Results are counted even when there is no legacy side to turn them into a transcript.
          ++st.results;
          if (st.legacy) st.send(LiveMessage{st.legacy->result_transcript(st, o.result)});
        } else {
          // Any other output kind, the worker's end, is handed to worker_died.
          if (st.legacy) st.legacy->worker_died(st, kWorkerExited);
        }
      },
      w.output.kind);
}

// A repeated pause or resume only republishes the capture state with an "already" detail. A real
// change flips paused, which on_audio reads for the next chunk.
void on_pause(AdapterState& st, bool p) {
  if (p == st.paused) {
    publish_capture_state(st, p ? kAlreadyPaused : kAlreadyCapturing);
    return;
  }
  st.paused = p;
  publish_capture_state(st, p ? kUserPause : kUserResume);
}

}  // namespace

// Synthetic and empty chunks give false. A NaN sample fails the >= test, so it is ignored.
bool chunk_has_sound(const AudioChunk& c) {
  if (c.synthetic) return false;
  for (float s : c.samples) {
    if (std::fabs(s) >= kSoundLevel) return true;
  }
  return false;
}

// In uplink mode, success only sets Ready and publishes no asr_state. Failure publishes failed
// with code opus_missing and the loader's error text.
void adapter_begin(AdapterState& st) {
  publish_capture_state(st, kStarting);
  if (st.audio_uplink) {
    auto enc = st.hooks.opus_load(opus::opus_bitrate(*st.hooks.env));
    if (enc) {
      st.encoder.emplace(std::move(*enc));
      st.asr_phase = AsrState::Ready;
    } else {
      st.asr_phase = AsrState::Failed;
      st.asr_code = "opus_missing";
      st.asr_detail = enc.error();
      publish_asr_state(st);
    }
    return;
  }
  if (st.legacy) {
    st.legacy->worker_spawn(st);
    return;
  }
  st.asr_phase = AsrState::Failed;
  st.asr_code = "spawn_failed";
  st.asr_detail = std::string(kLegacyNotBuilt);
  publish_asr_state(st);
}

void adapter_pass_begin(AdapterState& st) {
  MonoTime now = st.mono_now();
  // A due restart runs once, because restart_at is cleared before the spawn.
  if (st.restart_at && now >= *st.restart_at) {
    st.restart_at.reset();
    if (st.legacy) st.legacy->worker_spawn(st);
  }
  if (now - st.last_stats >= kStatsEvery) {
    st.last_stats = now;
    send_stats(st);
  }
}

// Any event kind other than the five handled here ends the loop.
AdapterStep adapter_handle(AdapterState& st, LiveEvent event) {
  return std::visit(
      [&](auto& e) -> AdapterStep {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, AudioChunk>) {
          on_audio(st, e);
        } else if constexpr (std::is_same_v<T, PipelineEvent>) {
          on_pipeline(st, e);
        } else if constexpr (std::is_same_v<T, CaptureStopped>) {
          on_capture_stopped(st, e);
        } else if constexpr (std::is_same_v<T, LiveEvent::Worker>) {
          on_worker(st, e);
        } else if constexpr (std::is_same_v<T, LiveEvent::Pause>) {
          on_pause(st, e.paused);
        } else {
          return AdapterStep::End;
        }
        return AdapterStep::Continue;
      },
      event.kind);
}

// The final stats go out before the sender is released, so they are the last message. Without a
// legacy side, the moved-out worker is destroyed when w leaves scope.
void adapter_end(AdapterState& st) {
  send_stats(st);
  if (st.worker) {
    auto w = std::move(st.worker);
    if (st.legacy) st.legacy->worker_stop(std::move(w));
  }
  st.messages.release();
  st.queue.reset();
  st.snapshot.reset();
  st.pipeline.reset();
  st.encoder.reset();
  st.pending_samples = {};
}

}  // namespace orv::live
