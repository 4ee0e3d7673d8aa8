/*
 * Decides, without doing I/O, what each gateway frame and each lost connection means, returning
 * records, page payloads and statuses for the caller to act on. ConnectionReader holds one
 * connection's state: whether the session message arrived, the first fatal rejection or login
 * loss, and how the connection ended. LinkLifecycle outlives connections. on_loss reads a finished
 * reader to choose between ending and reconnecting, then next_attempt, dial_failed, dial_ok or
 * stopped are called per attempt. dial_ok raises the epoch that the next ConnectionReader should
 * carry.
 */
#include "ws/downlink_core.hpp"

#include <algorithm>
#include <string>

#include "evidence/evidence_record.hpp"
#include "ws/gw_message_event.hpp"

namespace orv::ws {

std::chrono::milliseconds reconnect_backoff(std::uint32_t attempt) {
  // Attempt 0 is treated like attempt 1; attempt 5 and beyond stay at 3000 ms.
  switch (attempt) {
    case 0:
    case 1: return std::chrono::milliseconds(500);
    case 2: return std::chrono::milliseconds(1000);
    case 3: return std::chrono::milliseconds(2000);
    default: return std::chrono::milliseconds(3000);
  }
}

bool reconnect_enabled(const std::optional<std::string>& value) {
  // Unset, or any other text including "FALSE", leaves reconnecting on.
  return !(value && (*value == "0" || *value == "false"));
}

namespace {

// Walks the text without building anything, only to learn the parser's complaint.
struct ErrorOnly {
  std::string message;
  // Every value callback returns true so the walk continues until the first syntax error.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(std::vector<std::uint8_t>&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // The parser's exception text is kept, and returning false stops the walk there.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    message = ex.what();
    return false;
  }
};

const std::string* text_of(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  // The pointer aims into `v`, so it is only usable while that value is alive and unmodified.
  return it->get_ptr<const std::string*>();
}

std::optional<double> number_of(const json::Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool is_login_loss_code(const std::string& code) {
  // Codes starting with "auth_", or exactly "token_in_url", mean the login is no longer valid.
  return (code.size() > 4 && code.rfind("auth_", 0) == 0) || code == "token_in_url";
}

}  // namespace

std::string json_error_text(std::string_view text) {
  ErrorOnly sax;
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
  } catch (...) {
    // A throw from the SAX walk yields a generic message instead of escaping.
    return "JSON 解析失败";
  }
  if (!sax.message.empty()) return sax.message;
  // When the walk finds no syntax error, the fallback message names the nesting limit
  // json::kMaxDepth.
  return "嵌套超过 " + std::to_string(json::kMaxDepth) + " 层";
}

FrameOutcome ConnectionReader::on_text(std::string_view text, double recv_ms) {
  FrameOutcome out;
  out.record = json::Value::object();
  out.record["recv_ms"] = recv_ms;
  out.record["epoch"] = epoch_;
  auto parsed = json::parse(text);
  if (!parsed) {
    out.record["t"] = "bad_json";
    // Unparseable text is kept verbatim with the parser's complaint, and nothing is forwarded.
    out.record["raw"] = std::string(text);
    out.record["err"] = json_error_text(text);
    return out;
  }
  json::Value msg = std::move(*parsed);
  const std::string* type = text_of(msg, "type");
  const bool is_session = type != nullptr && *type == "session";
  const bool is_pong = type != nullptr && *type == "pong";
  if (is_session) {
    session_seen_ = true;
    if (auto h = number_of(msg, "hangover_ms")) out.hangover_ms = *h;
  } else if (is_pong) {
    if (auto client_ms = number_of(msg, "client_ms")) {
      const double d = recv_ms - *client_ms;
      // Example: client_ms 1000 and recv_ms 1042.5 give 42.5 ms. A negative difference is ignored,
      // and zero is raised to 0.001 so a measured round trip is always positive.
      if (d >= 0) out.rtt_ms = std::max(d, 0.001);
    }
  } else if (!fatal_reason_) {
    out.auth_lost = examine(msg);
  }
  out.record["t"] = "down";
  out.record["msg"] = msg;
  // Answered pings stay off the page; everything else is forwarded, rejections included.
  if (!is_pong) out.forward = gateway_message_event(epoch_, std::move(msg), recv_ms);
  return out;
}

std::optional<AuthLoss> ConnectionReader::examine(const json::Value& msg) {
  const std::string* type = text_of(msg, "type");
  if (type == nullptr || *type != "error") return std::nullopt;
  const std::string* reason = text_of(msg, "reason");
  // A fatal flag counts only before the session message; a login-loss code counts at any time and
  // replaces an earlier fatal reason.
  if (!session_seen_) {
    auto fatal = msg.find("fatal");
    if (fatal != msg.end() && fatal->is_boolean() && fatal->get<bool>()) {
      fatal_reason_ = reason != nullptr ? *reason : std::string("网关拒绝（无原因）");
    }
  }
  const std::string* code = text_of(msg, "code");
  if (code == nullptr || !is_login_loss_code(*code)) return std::nullopt;
  AuthLoss loss{*code, reason != nullptr ? *reason : std::string("登录已失效")};
  fatal_reason_ = loss.reason;
  return loss;
}

FrameOutcome ConnectionReader::on_binary(std::size_t len, double recv_ms) {
  FrameOutcome out;
  out.record = json::Value::object();
  out.record["t"] = "unexpected_binary";
  out.record["recv_ms"] = recv_ms;
  out.record["epoch"] = epoch_;
  out.record["len"] = len;
  return out;
}

void ConnectionReader::on_close_frame(std::optional<std::uint16_t> code, std::string_view reason) {
  if (code) {
    // Either text replaces the default peer-closed detail, and a later call replaces an earlier
    // one.
    close_detail_ = "close code=" + std::to_string(*code) + " reason=" + std::string(reason);
  } else {
    close_detail_ = "close（无 code）";
  }
}

void ConnectionReader::on_read_error(std::string_view error) { close_detail_ = "读错误：" + std::string(error); }

GwStatus LinkLifecycle::status(std::string_view state, double now) const {
  GwStatus s = gw_status_record(state, url_, evidence_, now);
  s.epoch = epoch_;
  return s;
}

json::Value LinkLifecycle::rec(std::string_view kind, double now) const {
  json::Value r = evidence::record(kind, now);
  r["epoch"] = epoch_;
  return r;
}

LinkLifecycle::LossResult LinkLifecycle::on_loss(const ConnectionReader& reader, bool user_stop,
                                                 const std::optional<std::string>& gw_reconnect, double now,
                                                 LoopOutput& out) {
  close_detail_ = reader.close_detail();
  // Checks run in order: a user stop wins over a rejection, which wins over reconnecting. Only the
  // user stop leaves the writer slot untouched.
  if (user_stop) {
    json::Value r = rec("closed", now);
    r["detail"] = close_detail_;
    out.records.push_back(std::move(r));
    GwStatus s = status("closed", now);
    s.detail = close_detail_;
    out.statuses.push_back(std::move(s));
    return {Loss::ended, false};
  }
  if (reader.fatal_reason()) {
    json::Value r = rec("rejected", now);
    r["reason"] = *reader.fatal_reason();
    r["detail"] = close_detail_;
    out.records.push_back(std::move(r));
    GwStatus s = status("error", now);
    s.detail = "网关拒绝：" + *reader.fatal_reason();
    s.hint = kRejectionHint;
    out.statuses.push_back(std::move(s));
    return {Loss::ended, true};
  }
  // This outage start is what next_attempt and dial_ok measure down_ms from.
  down_at_ = now;
  json::Value down = rec("link_down", now);
  down["detail"] = close_detail_;
  out.records.push_back(std::move(down));
  if (!reconnect_enabled(gw_reconnect)) {
    json::Value r = rec("closed", now);
    r["detail"] = close_detail_ + "（GW_RECONNECT=0，不重连）";
    out.records.push_back(std::move(r));
    GwStatus s = status("closed", now);
    s.detail = close_detail_ + "（自动重连已关）";
    out.statuses.push_back(std::move(s));
    return {Loss::ended, true};
  }
  // Each outage restarts its attempt count, so its first backoff is 500 ms.
  attempt_ = 0;
  return {Loss::reconnect, true};
}

LinkLifecycle::Attempt LinkLifecycle::next_attempt(double now, LoopOutput& out) {
  // Incrementing first makes the first call attempt 1. Example: lost at 10000, third attempt at
  // 13700 gives a 2000 ms backoff and down_ms 3700.
  ++attempt_;
  const auto backoff = reconnect_backoff(attempt_);
  const double backoff_ms = static_cast<double>(backoff.count());
  GwStatus s = status("reconnecting", now);
  s.detail = close_detail_;
  s.attempt = attempt_;
  s.next_retry_ms = backoff_ms;
  s.down_ms = now - down_at_;
  out.statuses.push_back(std::move(s));
  json::Value r = rec("reconnecting", now);
  r["attempt"] = attempt_;
  r["backoff_ms"] = backoff.count();
  r["down_ms"] = now - down_at_;
  out.records.push_back(std::move(r));
  return {attempt_, backoff};
}

void LinkLifecycle::stopped(double now, LoopOutput& out) {
  json::Value r = rec("closed", now);
  r["detail"] = std::string(kStoppedWhileReconnecting);
  out.records.push_back(std::move(r));
  GwStatus s = status("closed", now);
  s.detail = kStoppedWhileReconnecting;
  out.statuses.push_back(std::move(s));
}

void LinkLifecycle::dial_failed(const std::string& error, double now, LoopOutput& out) {
  json::Value r = rec("reconnect_failed", now);
  // attempt_ is not advanced here; the next next_attempt call does that.
  r["attempt"] = attempt_;
  r["err"] = error;
  out.records.push_back(std::move(r));
}

std::uint32_t LinkLifecycle::dial_ok(const json::Value& hello, double now, LoopOutput& out) {
  // The epoch grows only on a successful reconnect, so records of the new connection are told
  // apart from the old; attempt_ stays until the next loss resets it.
  ++epoch_;
  const double down_ms = now - down_at_;
  json::Value r = rec("open", now);
  r["url"] = url_;
  r["mode"] = mode_;
  r["hello"] = hello;
  r["reconnected"] = true;
  r["attempts"] = attempt_;
  r["down_ms"] = down_ms;
  out.records.push_back(std::move(r));
  GwStatus s = status("open", now);
  s.detail = "重连成功（断了 " + whole_ms_text(down_ms) + "ms / 第 " + std::to_string(attempt_) + " 次尝试）";
  s.attempt = attempt_;
  s.down_ms = down_ms;
  out.statuses.push_back(std::move(s));
  return epoch_;
}

}  // namespace orv::ws
