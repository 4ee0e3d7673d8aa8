/*
 * Turns each item from the live channel into its effect. Opus packets and "asr" frames are queued
 * on the link's writer, and capture status goes to the gateway. Events and state are echoed only
 * to the page, and each frame sent up is logged with whether it was queued. check_connection
 * compares the link's connection counter with the one last seen. On a change it forgets the
 * per-connection partial memory, replays the snapshot and reports frames that could not be queued
 * while the link was down.
 */
#include "uplink/uplink_core.hpp"

#include <cmath>
#include <utility>

#include "evidence/evidence_record.hpp"
#include "ws/gw_message_event.hpp"

namespace orv::uplink {

bool uplink_send_json(ws::LinkState& link, const json::Value& value) { return link.writer()->queue_json(value); }

// One timestamp serves both the record and the page event, so the two agree.
void local_echo(const UplinkSinks& sinks, std::uint32_t epoch, const json::Value& msg, bool resync) {
  const double now = sinks.now();
  json::Value rec = evidence::record("local", now);
  rec["epoch"] = epoch;
  rec["msg"] = msg;
  rec["resync"] = resync;
  sinks.record(rec);
  sinks.emit(ws::client_message_event(epoch, msg, now));
}

UplinkCore::UplinkCore(std::shared_ptr<ws::LinkState> link, std::shared_ptr<live::LiveSnapshot> snapshot,
                       UplinkSinks sinks)
    : link_(std::move(link)), snapshot_(std::move(snapshot)), sinks_(std::move(sinks)) {
  // Taking the current counter here means the connection already running at construction does not
  // trigger a resync on the first check.
  connection_seen_ = link_->connection_counter();
}

void UplinkCore::check_connection() {
  if (link_->connection_counter() != connection_seen_) on_connection_change();
}

void UplinkCore::on_ping() {
  ++ping_id_;
  json::Value ping = json::Value::object();
  ping["type"] = "ping";
  ping["id"] = ping_id_;
  ping["client_ms"] = sinks_.now();
  (void)uplink_send_json(*link_, ping);  // a lost ping is not worth a record
}

void UplinkCore::on_ended() { sinks_.record(evidence::record("live_ended", sinks_.now())); }

void UplinkCore::send_status(std::uint32_t epoch, const json::Value& value) {
  const bool sent = uplink_send_json(*link_, value);
  json::Value rec = evidence::record("up", sinks_.now());
  rec["epoch"] = epoch;
  rec["msg"] = value;
  rec["sent"] = sent;
  sinks_.record(rec);
}

void UplinkCore::on_message(live::LiveMessage message) {
  // The epoch is read once, so every record made for this message carries the same one.
  const std::uint32_t epoch = link_->epoch();
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, live::LiveMessage::Event>) {
          local_echo(sinks_, epoch, m.value, false);
        } else if constexpr (std::is_same_v<M, live::LiveMessage::Status>) {
          send_status(epoch, m.value);
        } else if constexpr (std::is_same_v<M, live::LiveMessage::Stats>) {
          json::Value rec = evidence::record("live_stats", sinks_.now());
          rec["epoch"] = epoch;
          rec["stats"] = m.value;
          sinks_.record(rec);
        } else if constexpr (std::is_same_v<M, live::LiveMessage::Opus>) {
          // A packet the writer refuses is counted, not logged, and surfaces in the next
          // up_dropped_while_down record.
          if (!link_->writer()->queue(ws::WsBinary{std::move(m.packet)})) ++dropped_while_down_;
        } else {
          on_transcript(m);
        }
      },
      message.kind);
}

void UplinkCore::on_transcript(const live::Transcript& t) {
  const double hangover = link_->effective_hangover_ms();
  // A new segment or changed text restarts the stand timer at this transcript's asr_ms with zero
  // resends; identical text keeps the original start.
  auto seen = seen_partials_.find(t.seg);
  if (seen == seen_partials_.end() || seen->second.text != t.text) {
    seen = seen_partials_.insert_or_assign(t.seg, SeenPartial{t.text, t.asr_ms, 0}).first;
  }
  if (t.final) {
    // The final closes its segment and every earlier one.
    sent_partials_.erase(sent_partials_.begin(), sent_partials_.upper_bound(t.seg));
    seen_partials_.erase(seen_partials_.begin(), seen_partials_.upper_bound(t.seg));
    send_asr(t, false);
    return;
  }
  auto sent = sent_partials_.find(t.seg);
  if (sent == sent_partials_.end()) {
    // An empty first partial is not sent and takes no sent slot.
    if (t.text.empty()) return;
    sent_partials_.emplace(t.seg, t.text);
    send_asr(t, false);
    return;
  }
  if (sent->second != t.text) {
    sent->second = t.text;
    send_asr(t, false);
    return;
  }
  // The same text again: re-sent when it has stood for H, H + 64 and H + 160 ms.
  SeenPartial& e = seen->second;
  static constexpr double kOffsets[3] = {0, 64, 160};
  if (e.resends >= 3 || t.text.empty()) return;
  // Example with H = 200: text first seen at asr_ms 1000 and repeated at 1210 gives d = 210, one
  // offset passed, one resend. At 1270, d = 270 passes two, and at 1400, d = 400 passes all three,
  // after which resending stops. A first repeat at 1400 sets resends to 3 at once.
  const double d = t.asr_ms - e.since_ms;
  if (d < hangover + kOffsets[e.resends]) return;
  std::uint64_t passed = 0;
  for (double off : kOffsets) {
    if (d >= hangover + off) ++passed;
  }
  e.resends = passed;
  send_asr(t, true);
}

void UplinkCore::send_asr(const live::Transcript& tr, bool unchanged) {
  ++seq_;
  const std::uint32_t epoch = link_->epoch();
  const double send_ms = sinks_.now();
  json::Value frame = json::Value::object();
  frame["type"] = "asr";
  frame["seq"] = seq_;
  frame["seg"] = tr.seg;
  frame["final"] = tr.final;
  frame["text"] = tr.text;
  frame["unchanged"] = unchanged;
  json::Value times = json::Value::object();
  times["last_audio_ms"] = tr.last_audio_ms ? json::Value(*tr.last_audio_ms) : json::Value(nullptr);
  times["feed_ms"] = tr.feed_ms ? json::Value(*tr.feed_ms) : json::Value(nullptr);
  times["asr_ms"] = tr.asr_ms;
  times["send_ms"] = send_ms;
  frame["t"] = std::move(times);
  if (tr.reason) frame["reason"] = *tr.reason;
  const double rtt = link_->rtt_ms();
  // Rounded to three decimals, so 12.34567 becomes 12.346; left out while no round trip has been
  // measured.
  if (rtt > 0) frame["rtt_ms"] = std::round(rtt * 1000.0) / 1000.0;
  const bool sent = uplink_send_json(*link_, frame);
  if (!sent) ++dropped_while_down_;
  json::Value rec = evidence::record("up", send_ms);
  rec["epoch"] = epoch;
  rec["msg"] = std::move(frame);
  rec["sent"] = sent;
  rec["decode_ms"] = tr.decode_ms;
  sinks_.record(rec);
}

void UplinkCore::on_connection_change() {
  connection_seen_ = link_->connection_counter();
  // Forgetting the partials makes the first partial of each segment on the new connection go out
  // as new.
  sent_partials_.clear();
  seen_partials_.clear();
  const std::uint32_t epoch = link_->epoch();
  // Without a snapshot the slots are empty and only the drop report can follow.
  const live::LiveSnapshotSlots slots = snapshot_ ? snapshot_->copy() : live::LiveSnapshotSlots{};
  if (slots.capture_state) local_echo(sinks_, epoch, *slots.capture_state, true);
  if (slots.asr_state) local_echo(sinks_, epoch, *slots.asr_state, true);
  if (slots.capture_status) send_status(epoch, *slots.capture_status);
  if (dropped_while_down_ != 0) {
    json::Value rec = evidence::record("up_dropped_while_down", sinks_.now());
    rec["epoch"] = epoch;
    rec["n"] = dropped_while_down_;
    sinks_.record(rec);
    dropped_while_down_ = 0;
  }
}

}  // namespace orv::uplink
