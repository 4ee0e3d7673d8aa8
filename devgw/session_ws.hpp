/*
 * Serves the session endpoint once an HTTP upgrade arrives. serve_session asks the hub for a plan
 * that refuses, answers an HTTP error, stalls, or upgrades. On upgrade, a coroutine on a
 * per-connection strand accepts the WebSocket, and run_session registers the connection with the
 * hub and runs the reader and the writer together. The reader hands each frame to the hub and
 * queues replies on the SessionConn. The writer sleeps on the connection's wake timer and sends
 * the queue in order. Both share that queue and the reading_done flag without a lock, so both must
 * stay on the connection's strand.
 */
#pragma once
// The session WebSocket on one connection: the dial plan, then a reader and a writer on one
// strand. The reader journals and checks every frame; the writer sends what the plan, the pings,
// the bye and the tests queue.

#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "devgw/net_util.hpp"
#include "devgw/reply_writer.hpp"
#include "devgw/request_record.hpp"
#include "devgw/session_hub.hpp"

namespace orv::devgw {

inline constexpr const char* kSessionPath = "/v1/session";

template <class Ws>
asio::awaitable<void> session_writer(Ws& ws, std::shared_ptr<SessionConn> conn, std::shared_ptr<SessionHub> hub) {
  for (;;) {
    // The timer is a signal, not a delay: it is set never to expire, and push() or the reader's
    // end cancels it. The loop re-checks after each wake, so a cancel with nothing queued just
    // waits again.
    while (conn->queue.empty() && !conn->reading_done) {
      conn->wake.expires_at(std::chrono::steady_clock::time_point::max());
      co_await conn->wake.async_wait(nothrow);
    }
    // Items queued before the reader ended are still sent; only an empty queue with reading_done
    // set ends the writer.
    if (conn->queue.empty()) co_return;  // the reader has ended
    Outgoing out = std::move(conn->queue.front());
    conn->queue.pop_front();
    if (auto* text = std::get_if<OutText>(&out)) {
      ws.text(true);
      auto [ec, n] = co_await ws.async_write(asio::buffer(text->text), nothrow);
      if (ec) co_return;
      // Journaled only after a successful write, so the hub records texts that actually went out.
      hub->sent_text(conn->index, text->text);
    } else if (auto* close = std::get_if<OutClose>(&out)) {
      boost::beast::websocket::close_reason reason;
      reason.code = close->code;
      reason.reason = close->reason;
      // The close error is ignored; the writer ends either way.
      co_await ws.async_close(reason, nothrow);  // the client may already be gone
      co_return;
    } else {
      // Cuts the transport with no close handshake.
      drop_connection(ws.next_layer());
      co_return;
    }
  }
}

template <class Ws>
asio::awaitable<void> session_reader(Ws& ws, std::shared_ptr<SessionConn> conn, std::shared_ptr<SessionHub> hub,
                                     SessionPlan plan) {
  boost::beast::flat_buffer buffer;
  std::size_t frames = 0;
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, nothrow);
    if (ec) break;
    ++frames;
    // Tells the hub whether this is the connection's first frame, binary frames included in the
    // count.
    const bool first = frames == 1;
    std::string data = boost::beast::buffers_to_string(buffer.data());
    if (ws.got_text()) {
      auto verdict = hub->client_text(conn->index, data, first);
      if (verdict.is_hello) {
        if (verdict.hello_ok) {
          // The scripted texts are queued before the optional close, so the client gets the whole
          // script before the close frame.
          for (const auto& text : plan.after_hello) conn->push(OutText{text});
          if (plan.close_after_script) conn->push(OutClose{plan.close_after_script->first, plan.close_after_script->second});
        } else {
          // A bad Hello gets a fatal error object carrying the hub's problem text, then close code
          // 1008 (policy violation).
          nlohmann::json refusal = {{"type", "error"}, {"fatal", true}, {"reason", "hello 不对：" + verdict.hello_problem}};
          conn->push(OutText{refusal.dump()});
          conn->push(OutClose{1008, "bad hello"});
        }
      } else if (verdict.ping && plan.answer_ping) {
        conn->push(OutText{verdict.pong});
      } else if (verdict.bye && plan.close_on_bye) {
        conn->push(OutClose{1000, "bye"});
      }
    } else {
      hub->client_binary(conn->index, data);
    }
    // Frames of both kinds count. With drop_after_frames = 3, the third frame queues the drop, and
    // the reset keeps later frames from queueing another.
    if (plan.drop_after_frames && frames >= *plan.drop_after_frames) {
      conn->push(OutDrop{});
      plan.drop_after_frames.reset();
    }
  }
  // Lets the writer leave its wait, send what is left and return.
  conn->reading_done = true;
  conn->wake.cancel();
}

template <class Ws>
asio::awaitable<void> run_session(Ws& ws, std::shared_ptr<SessionConn> conn, std::shared_ptr<SessionHub> hub,
                                  SessionPlan plan) {
  using namespace asio::experimental::awaitable_operators;
  hub->opened(conn);
  // Waits for both coroutines, so closed() runs only after reading and writing have both ended.
  co_await (session_reader(ws, conn, hub, std::move(plan)) && session_writer(ws, conn, hub));
  hub->closed(conn);
}

// Takes over the connection after an upgrade request for the session path.
template <class Stream>
asio::awaitable<void> serve_session(Stream& stream,
                                    const boost::beast::http::request<boost::beast::http::string_body>& message,
                                    std::shared_ptr<SessionHub> hub) {
  namespace http = boost::beast::http;
  namespace websocket = boost::beast::websocket;
  // The request is recorded before the plan is acted on, so refused and failed attempts are
  // recorded too.
  auto [index, plan] = hub->begin(to_request(message));
  switch (plan.accept) {
    case SessionPlan::Accept::refuse:
      drop_connection(stream);
      co_return;
    case SessionPlan::Accept::http_error: {
      Response reply = Response::json(plan.http_status, plan.http_body);
      co_await write_reply(stream, reply, message.version(), false);
      drop_connection(stream);
      co_return;
    }
    case SessionPlan::Accept::stall:
      // Holds the connection for an hour without answering, so only the client's own timeout ends
      // it.
      co_await pause(std::chrono::hours(1));
      co_return;
    case SessionPlan::Accept::upgrade:
      break;
  }
  // A fresh strand per connection; the accept, reader and writer all run on it, which is what lets
  // SessionConn go unlocked.
  auto strand = asio::make_strand(asio::any_io_executor(co_await asio::this_coro::executor));
  websocket::stream<Stream&> ws(stream);
  ws.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
  // A message over 1 << 20 = 1048576 bytes fails the read, which ends the reader.
  ws.read_message_max(1 << 20);
  auto conn = std::make_shared<SessionConn>(index, strand);
  // Awaiting the spawned coroutine keeps this frame, and with it ws, message and plan, alive for
  // the lambda's reference captures until the session is over.
  co_await asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        auto [ec] = co_await ws.async_accept(message, nothrow);
        // A failed handshake returns before opened(), so the hub never lists this connection.
        if (ec) co_return;
        co_await run_session(ws, conn, hub, std::move(plan));
      },
      asio::use_awaitable);
}

}  // namespace orv::devgw
