/*
 * Each command takes the state mutex and checks the stored session. It then either acts on the
 * session under the lock or, for disconnect, takes the session out first and acts after releasing
 * the lock. Failures come back as an error holding a JSON string, and results as JSON text. Where
 * both locks are needed, the state mutex is taken before the workers slot mutex.
 */
#include "ws/session_commands.hpp"

#include <memory>

#include "evidence/evidence_record.hpp"
#include "gateway/gateway_settings.hpp"
#include "live/live_stats.hpp"
#include "platform/env.hpp"
#include "ws/gw_session.hpp"
#include "ws/session_settings.hpp"

namespace orv::ws {

namespace {

CommandResult fail(const char* text) { return err(JsonText{json::write(json::Value(text))}); }
CommandResult answer(const json::Value& v) { return JsonText{json::write(v)}; }

}  // namespace

CommandResult gw_startup() {
  return JsonText{json::write(
      startup_settings(platform::process_env(), gateway::gateway_setting(), gateway::gateway_endpoint()))};
}

CommandResult gw_capture(GwState& state, bool paused) {
  std::lock_guard lock(state.mu);
  // A stored session whose ended flag is set counts as not running.
  if (!state.session || state.session->ended->load()) return fail(kNoRunningSession);
  GwSession& s = *state.session;
  // The flag is stored in every mode, even when the frame then fails to queue or no live threads
  // exist.
  s.paused->store(paused);
  if (s.mode != "text") {
    json::Value frame = json::Value::object();
    frame["type"] = paused ? "pause" : "resume";
    const bool sent = s.writer->queue_json(frame);
    json::Value rec = evidence::record("up");
    rec["msg"] = frame;
    rec["sent"] = sent;
    s.evidence.send(rec);
    // The reply says whether the pause or resume frame was queued to the writer, not whether the
    // gateway received it.
    return answer(sent);
  }
  bool applied = false;
  {
    std::lock_guard workers_lock(s.workers->mu);
    if (s.workers->workers && s.workers->workers->queue) {
      live::live_queue_push(*s.workers->workers->queue, live::LiveEvent{live::LiveEvent::Pause{paused}});
      applied = true;
    }
  }
  json::Value rec = evidence::record("local_control");
  rec["paused"] = paused;
  rec["applied"] = applied;
  s.evidence.send(rec);
  return answer(applied);
}

CommandResult live_stats(GwState& state) {
  std::lock_guard lock(state.mu);
  if (!state.session) return answer(nullptr);
  GwSession& s = *state.session;
  std::lock_guard workers_lock(s.workers->mu);
  if (!s.workers->workers || !s.workers->workers->snapshot) return answer(nullptr);
  const live::LiveSnapshotSlots slots = s.workers->workers->snapshot->copy();
  return answer(live::live_stats_reply(slots, s.mode, s.link->rtt_ms(), s.link->hangover_ms()));
}

CommandResult gw_note(GwState& state, const json::Value& note) {
  std::lock_guard lock(state.mu);
  if (!state.session) return fail(kNoConnection);
  json::Value rec = evidence::record("client");
  rec["note"] = note;
  state.session->evidence.send(rec);
  return answer(nullptr);
}

CommandResult gw_disconnect(GwState& state) {
  std::shared_ptr<GwSession> session;
  {
    std::lock_guard lock(state.mu);
    // After this the slot is empty, and the rest of the shutdown runs without the state mutex.
    session = std::move(state.session);
  }
  if (!session) return fail(kNoConnection);
  session->user_stop->store(true);
  if (session->replay_stop) session->replay_stop->store(true);
  session->evidence.send(evidence::record("bye"));
  live_workers_stop(*session->workers);
  json::Value bye = json::Value::object();
  bye["type"] = "bye";
  (void)session->writer->queue_json(bye);
  return answer(nullptr);
}

}  // namespace orv::ws
