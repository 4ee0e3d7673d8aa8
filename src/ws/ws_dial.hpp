#pragma once
// Opens one WebSocket connection to the gateway's session endpoint and sends its Hello. Never
// retries: the callers decide what a failure means.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "gateway/auth_session_store.hpp"
#include "gateway/tls_config.hpp"
#include "json/json.hpp"
#include "ws/hello_ids.hpp"
#include "ws/ws_connection.hpp"

namespace orv::ws {

// The whole dial (connect, TLS, handshake, Hello) must finish within this.
inline constexpr std::chrono::milliseconds kDialLimit{10000};

struct DialRequest {
  std::string url;  // the endpoint's ws_url
  std::string mode;
  bool paused = false;
  HelloIds ids;
};

struct DialDeps {
  gateway::TlsConfigResult tls = err(std::string("TLS 配置缺失"));
  gateway::AuthSessionStore* store = nullptr;  // the login; null: nobody logged in
  std::function<bool()> audio_uplink;          // the adapter's choice of uplink (Hello form)
  std::function<double()> now_ms;              // now_epoch_ms
  std::chrono::milliseconds limit = kDialLimit;
  // When set while the dial runs, the dial is abandoned (a user stop during a reconnect).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

struct DialOk {
  WsWriteHalf write;
  WsReadHalf read;
  json::Value hello;                 // as sent
  std::optional<std::string> token;  // the login token put into the request, if any
};
using DialResult = Result<DialOk, std::string>;

// Runs on `strand`, which becomes the connection's executor.
boost::asio::awaitable<DialResult> ws_dial(boost::asio::any_io_executor strand, DialRequest request,
                                           DialDeps deps);

// Whether "Bearer <token>" may go into a header: no byte below 0x20 other than tab, no 0x7F.
bool header_value_ok(std::string_view value);

}  // namespace orv::ws
