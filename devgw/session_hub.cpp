/*
 * Holds the session WebSocket state for all connections: the planner, the journal, the decoded
 * audio and the list of open connections, under one mutex with a condition variable that each
 * change notifies. Connection code calls begin for each upgrade request and opened and closed
 * around each WebSocket session. It calls client_text and client_binary for each received frame
 * and sent_text for each frame it sends. Tests read through journal, wait and pcm, and act hands
 * an outgoing action to the newest open connection.
 */
#include "devgw/session_hub.hpp"

#include <opus.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

namespace orv::devgw {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Decoder rate in Hz, mono, the same value the hello must declare as sample_rate.
constexpr int kRate = 16000;

}  // namespace

double epoch_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(since).count();
}

std::string session_message(const std::string& session_id, double hangover_ms) {
  json m = {{"type", "session"}, {"session_id", session_id}, {"hangover_ms", hangover_ms}};
  return m.dump();
}

// Parsing with exceptions off turns malformed text into a discarded value, so non-JSON frames and
// frames without a type are skipped.
std::vector<std::string> SessionJournal::client_texts(const std::string& type) const {
  std::vector<std::string> out;
  for (const auto& f : frames) {
    if (!f.from_client) continue;
    auto v = json::parse(f.text, nullptr, false);
    if (v.is_object() && v.value("type", std::string()) == type) out.push_back(f.text);
  }
  return out;
}

namespace {

// No white space outside strings.
bool compact(const std::string& raw) {
  // Tracks whether the scan is inside a string and whether the previous character was a backslash,
  // so an escaped quote does not end the string. {"a":"x y"} is compact; {"a": 1} is not.
  bool in_string = false;
  bool escaped = false;
  for (char c : raw) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      return false;
    }
  }
  return true;
}

// ordered_json keeps keys in the order they arrived, which is what lets this check that each
// object's keys strictly increase bytewise, recursing into values and array elements.
bool sorted_everywhere(const ojson& v) {
  if (v.is_object()) {
    std::string prev;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first && !(prev < it.key())) return false;
      prev = it.key();
      first = false;
      if (!sorted_everywhere(it.value())) return false;
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (!sorted_everywhere(e)) return false;
    }
  }
  return true;
}

}  // namespace

// Returns an empty string for an acceptable hello, else the first problem found. Checks run in
// order: object, compactness, key order, type, common fields, fields for the mode, then unknown
// keys. {"mode":"audio","type":"hello"} gives "paused missing".
std::string hello_problem(const std::string& raw) {
  ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return "not a JSON object";
  if (!compact(raw)) return "not compact";
  if (!sorted_everywhere(v)) return "keys not sorted";
  if (v.value("type", std::string()) != "hello") return "type is not hello";
  if (!v.contains("mode") || !v["mode"].is_string()) return "mode missing";
  if (!v.contains("paused") || !v["paused"].is_boolean()) return "paused missing";
  // Must parse as a float: 5 fails, 5.0 passes.
  if (!v.contains("client_epoch_ms") || !v["client_epoch_ms"].is_number_float()) return "client_epoch_ms missing";
  if (v.contains("interview_id") && !v["interview_id"].is_string()) return "interview_id not a string";
  if (v.contains("resume_opt_id") && !v["resume_opt_id"].is_number_integer()) return "resume_opt_id not an integer";
  std::vector<std::string> allowed = {"type", "mode", "paused", "client_epoch_ms", "interview_id", "resume_opt_id"};
  // Any mode other than "text" is held to the audio rules.
  if (v["mode"] == "text") {
    const ojson want = {{"engine", "sherpa-onnx"},
                        {"location", "client"},
                        {"model", "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20"},
                        {"process", "desktop --asr-worker"},
                        {"version", "1.13.8"}};
    if (!v.contains("asr") || v["asr"] != want) return "asr object wrong";
    allowed.push_back("asr");
  } else {
    if (v.value("codec", std::string()) != "opus") return "codec is not opus";
    // Both the value and the integer type are checked, so 20.0 is rejected although it equals 20.
    if (!v.contains("frame_ms") || v["frame_ms"] != 20 || !v["frame_ms"].is_number_integer()) return "frame_ms is not 20";
    if (!v.contains("sample_rate") || v["sample_rate"] != 16000 || !v["sample_rate"].is_number_integer()) {
      return "sample_rate is not 16000";
    }
    // Only an empty array passes.
    if (!v.contains("hotwords") || v["hotwords"] != ojson::array()) return "hotwords is not []";
    for (const char* k : {"codec", "frame_ms", "hotwords", "sample_rate"}) allowed.push_back(k);
  }
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) return "unexpected key " + it.key();
  }
  return {};
}

// When creation fails the decoder stays null; packets are still journaled but not decoded, and
// their samples stay -1.
SessionHub::SessionHub() {
  int error = 0;
  decoder_ = opus_decoder_create(kRate, 1, &error);
  if (error != OPUS_OK) decoder_ = nullptr;
}

SessionHub::~SessionHub() {
  if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
}

void SessionHub::changed() { cv_.notify_all(); }

void SessionHub::set_planner(SessionPlanner planner) {
  std::lock_guard lock(mu_);
  planner_ = std::move(planner);
}

// The upgrade's number is its index in upgrades. The planner is copied under the lock and called
// outside it, so it may call back into the hub, and a planner that throws yields the default plan.
std::pair<std::size_t, SessionPlan> SessionHub::begin(const Request& upgrade) {
  SessionPlanner planner;
  std::size_t index = 0;
  {
    std::lock_guard lock(mu_);
    index = journal_.upgrades.size();
    journal_.upgrades.push_back(upgrade);
    planner = planner_;
  }
  changed();
  SessionPlan plan;
  if (planner) {
    try {
      plan = planner(index);
    } catch (...) {
      plan = SessionPlan{};
    }
  }
  return {index, std::move(plan)};
}

void SessionHub::opened(const std::shared_ptr<SessionConn>& conn) {
  {
    std::lock_guard lock(mu_);
    open_.push_back(conn);
    ++journal_.open_connections;
  }
  changed();
}

// Also prunes weak pointers whose connection is already gone.
void SessionHub::closed(const std::shared_ptr<SessionConn>& conn) {
  {
    std::lock_guard lock(mu_);
    std::erase_if(open_, [&](const std::weak_ptr<SessionConn>& w) {
      auto p = w.lock();
      return !p || p == conn;
    });
    --journal_.open_connections;
    ++journal_.closed_connections;
  }
  changed();
}

// Records the frame before anything else. The first frame on a connection is only checked as the
// hello, never treated as ping or bye. A later ping gets a pong with server_ms, copying id and
// client_ms when present. Text that is not a JSON object sets no flags.
SessionHub::TextVerdict SessionHub::client_text(std::size_t connection, const std::string& text, bool first) {
  TextVerdict verdict;
  {
    std::lock_guard lock(mu_);
    journal_.frames.push_back(SessionFrame{connection, true, text, epoch_ms_now()});
    if (first) {
      verdict.is_hello = true;
      verdict.hello_problem = hello_problem(text);
      verdict.hello_ok = verdict.hello_problem.empty();
      journal_.hellos.push_back(HelloReport{connection, text, verdict.hello_ok, verdict.hello_problem});
    }
  }
  changed();
  if (first) return verdict;
  json v = json::parse(text, nullptr, false);
  if (!v.is_object()) return verdict;
  const std::string type = v.value("type", std::string());
  if (type == "ping") {
    verdict.ping = true;
    json pong = {{"type", "pong"}, {"server_ms", epoch_ms_now()}};
    if (v.contains("id")) pong["id"] = v["id"];
    if (v.contains("client_ms")) pong["client_ms"] = v["client_ms"];
    verdict.pong = pong.dump();
  } else if (type == "bye") {
    verdict.bye = true;
  }
  return verdict;
}

// As parsed: two fixed header bytes, a 4-byte big-endian seq in bytes 2 to 5, an 8-byte big-endian
// capture time in microseconds in bytes 6 to 13, then the Opus payload.
void SessionHub::client_binary(std::size_t connection, const std::string& bytes) {
  const double recv_ms = epoch_ms_now();
  {
    std::lock_guard lock(mu_);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 14 || p[0] != 0x01 || p[1] != 0x01) {
      journal_.audio_problems.push_back("connection " + std::to_string(connection) + ": bad packet header");
    } else {
      AudioPacket a;
      a.connection = connection;
      a.recv_ms = recv_ms;
      // Big-endian, so bytes 00 00 01 02 give seq 258.
      for (int i = 2; i < 6; ++i) a.seq = (a.seq << 8) | p[i];
      for (int i = 6; i < 14; ++i) a.capture_us = (a.capture_us << 8) | p[i];
      // The state spans connections. On the same connection seq must step by exactly one, and on a
      // new one it need only exceed the last. The very first packet must be seq 1 only when it
      // arrives on connection 0.
      if (last_seq_) {
        const bool same_connection = last_seq_connection_ == connection;
        if (same_connection ? a.seq != *last_seq_ + 1 : a.seq <= *last_seq_) {
          journal_.audio_problems.push_back("seq " + std::to_string(a.seq) + " after " + std::to_string(*last_seq_));
        }
      } else if (a.seq != 1 && connection == 0) {
        journal_.audio_problems.push_back("first seq is " + std::to_string(a.seq));
      }
      // Capture time must strictly increase across all packets, on any connection.
      if (last_us_ && a.capture_us <= *last_us_) {
        journal_.audio_problems.push_back("time " + std::to_string(a.capture_us) + " not after " +
                                          std::to_string(*last_us_));
      }
      // Updated even after a reported problem, so one gap yields one problem rather than one per
      // later packet.
      last_seq_ = a.seq;
      last_seq_connection_ = connection;
      last_us_ = a.capture_us;
      if (decoder_ != nullptr) {
        // At 16 kHz this holds 360 ms, more than the 120 ms an Opus packet can carry.
        float pcm[5760];
        const int n = opus_decode_float(decoder_, p + 14, static_cast<opus_int32>(bytes.size() - 14), pcm, 5760, 0);
        a.samples = n;
        if (n > 0) {
          pcm_.insert(pcm_.end(), pcm, pcm + n);
        } else {
          journal_.audio_problems.push_back("seq " + std::to_string(a.seq) + " does not decode");
        }
      }
      journal_.audio.push_back(a);
    }
  }
  changed();
}

void SessionHub::sent_text(std::size_t connection, const std::string& text) {
  {
    std::lock_guard lock(mu_);
    journal_.frames.push_back(SessionFrame{connection, false, text, epoch_ms_now()});
  }
  changed();
}

SessionJournal SessionHub::journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

// ready runs with the hub lock held, once before waiting and again after each notification.
bool SessionHub::wait(const std::function<bool(const SessionJournal&)>& ready, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return ready(journal_); });
}

std::vector<float> SessionHub::pcm() const {
  std::lock_guard lock(mu_);
  return pcm_;
}

// Scans from the newest entry and skips expired ones. The action is posted onto that connection's
// strand, so push runs serialised with the connection's own work, and true means only that it was
// queued.
bool SessionHub::act(Outgoing out) {
  std::shared_ptr<SessionConn> conn;
  {
    std::lock_guard lock(mu_);
    for (auto it = open_.rbegin(); it != open_.rend() && !conn; ++it) conn = it->lock();
  }
  if (!conn) return false;
  boost::asio::post(conn->strand, [conn, out = std::move(out)]() mutable { conn->push(std::move(out)); });
  return true;
}

}  // namespace orv::devgw
