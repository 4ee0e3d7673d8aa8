/*
 * Runs one gateway session from its first connection on. Loop reads each connection to its end,
 * asks LinkLifecycle what the loss means, then returns or redials with backoff until a dial
 * succeeds or the user stops. Each read has watch_user_stop beside it, which closes the connection
 * itself when a user stop stays unanswered for bye_grace. Frame outcomes go to LinkState, the
 * evidence log and the page, and loss and attempt outputs are flushed the same way. When the loop
 * returns, session_task stops the live workers and only then sets ended.
 */
#include "ws/session_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ws/downlink_core.hpp"
#include "ws/gw_message_event.hpp"
#include "ws/gw_status.hpp"
#include "ws/ws_writer.hpp"

namespace orv::ws {

namespace {

namespace asio = boost::asio;
// as_tuple keeps a failed or cancelled timer wait from throwing; the callers ignore the error and
// recheck their own state.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::milliseconds kSlice{50};

const char* const kClosedByUs = "用户断开后网关没有关闭连接，已由本端关闭";

// Watches one connection for a user stop that the gateway does not answer by closing.
struct StopWatch {
  bool done = false;   // the connection's reading has ended
  bool fired = false;  // we closed the connection ourselves
};

asio::awaitable<void> watch_user_stop(std::shared_ptr<WsConnection> conn, Flag user_stop,
                                      std::chrono::milliseconds grace, std::shared_ptr<StopWatch> watch) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::optional<std::chrono::steady_clock::time_point> stop_seen;
  // Polls every kSlice and records when the stop was first seen. With a 3000 ms grace, the abort
  // comes between 3000 and about 3050 ms after that moment.
  while (!watch->done) {
    const auto now = std::chrono::steady_clock::now();
    if (!stop_seen && user_stop->load()) stop_seen = now;
    if (stop_seen && now - *stop_seen >= grace) {
      watch->fired = true;
      // fired is set before the abort, so read_connection labels the resulting read error with
      // kClosedByUs instead of treating it as a normal failure.
      conn->abort();
      co_return;
    }
    timer.expires_after(kSlice);
    co_await timer.async_wait(nothrow);
  }
}

// Waits `total` in slices, looking at the stop flag before each; false when the user stopped.
asio::awaitable<bool> backoff_wait(std::chrono::milliseconds total, const Flag& user_stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto end = std::chrono::steady_clock::now() + total;
  for (;;) {
    if (user_stop->load()) co_return false;
    // The last slice is cut to what remains: a 120 ms total waits 50, 50 and 20 ms.
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(kSlice, left));
    co_await timer.async_wait(nothrow);
  }
  // A stop that lands during the final slice still returns false.
  co_return !user_stop->load();
}

class Loop {
 public:
  explicit Loop(SessionTaskArgs& a) : a_(a), life_(a.url, a.evidence_path, a.mode) {}

  asio::awaitable<void> run() {
    // The first connection's read half is moved out of the args, and reader epoch 0 matches the
    // epoch logged at start.
    WsReadHalf current = std::move(a_.read);
    ConnectionReader reader(0);
    for (;;) {
      co_await read_connection(current, reader);
      current = {};
      LoopOutput out;
      // GW_RECONNECT is read again at every loss, so a change during the session applies to the
      // next loss.
      const auto loss =
          life_.on_loss(reader, a_.user_stop->load(), a_.env->get("GW_RECONNECT"), now(), out);
      // When the lifecycle asks, the writer is taken out of its slot before the loss records and
      // statuses are sent.
      if (loss.clear_writer) a_.writer->take();
      flush(out);
      if (loss.next == LinkLifecycle::Loss::ended) co_return;
      auto next = co_await reconnect();
      // nullopt means the user stopped during a backoff or a dial; stopped() has already been
      // logged and flushed.
      if (!next) co_return;
      current = std::move(next->first);
      reader = ConnectionReader(next->second);
    }
  }

 private:
  double now() const { return a_.now_ms(); }

  void flush(LoopOutput& out) {
    for (auto& r : out.records) a_.evidence.send(r);
    for (auto& s : out.statuses) gw_status_emit(a_.app.get(), s);
    out = {};
  }

  void apply(FrameOutcome& o) {
    if (o.hangover_ms) a_.link->set_hangover_ms(*o.hangover_ms);
    if (o.rtt_ms) a_.link->set_rtt_ms(*o.rtt_ms);
    if (o.auth_lost && a_.auth_lost) a_.auth_lost(o.auth_lost->code, o.auth_lost->reason, a_.link->token());
    a_.evidence.send(o.record);
    if (o.forward) emit_message_event(a_.app.get(), *o.forward);
  }

  // A: reads until the connection is gone.
  asio::awaitable<void> read_connection(const WsReadHalf& half, ConnectionReader& reader) {
    // watch is shared with the detached watcher. done is set after the read loop, so the watcher
    // exits at its next slice.
    auto watch = std::make_shared<StopWatch>();
    asio::co_spawn(co_await asio::this_coro::executor, watch_user_stop(half.conn, a_.user_stop, a_.bye_grace, watch),
                   asio::detached);
    for (;;) {
      ReadItem item = co_await half.conn->read();
      const double recv_ms = now();
      if (item.kind == ReadItem::Kind::text) {
        auto o = reader.on_text(item.data, recv_ms);
        apply(o);
        continue;
      }
      if (item.kind == ReadItem::Kind::binary) {
        auto o = reader.on_binary(item.data.size(), recv_ms);
        apply(o);
        continue;
      }
      if (item.kind == ReadItem::Kind::close) {
        reader.on_close_frame(item.close_code, item.close_reason);
      } else if (item.kind == ReadItem::Kind::error) {
        if (watch->fired) {
          reader.set_close_detail(kClosedByUs);
        } else {
          reader.on_read_error(item.error);
        }
      }
      // Only a close frame or a read error ends this connection; text and binary frames go back to
      // reading.
      break;
    }
    watch->done = true;
  }

  // C: attempts until one succeeds (the new read half and its epoch) or the user stops.
  asio::awaitable<std::optional<std::pair<WsReadHalf, std::uint32_t>>> reconnect() {
    auto strand = co_await asio::this_coro::executor;
    for (;;) {
      LoopOutput out;
      const auto attempt = life_.next_attempt(now(), out);
      flush(out);
      if (!co_await backoff_wait(attempt.backoff, a_.user_stop)) {
        life_.stopped(now(), out);
        flush(out);
        co_return std::nullopt;
      }
      DialDeps deps = a_.dial;
      // The user stop flag also cancels a dial in progress.
      deps.cancel = a_.user_stop;
      DialRequest request{a_.url, a_.mode, a_.paused->load(), a_.ids};
      auto dialled = co_await ws_dial(strand, std::move(request), std::move(deps));
      if (a_.user_stop->load()) {
        // A stop that landed during the dial: no connection outlives its session.
        if (dialled) dialled.value().write.conn->abort();
        life_.stopped(now(), out);
        flush(out);
        co_return std::nullopt;
      }
      if (!dialled) {
        life_.dial_failed(dialled.error(), now(), out);
        flush(out);
        continue;
      }
      DialOk ok = std::move(dialled).value();
      // The token, epoch, writer and counter of the new connection are in place before the
      // reconnect's records and statuses are flushed.
      a_.link->set_token(ok.token);
      const std::uint32_t epoch = life_.dial_ok(ok.hello, now(), out);
      a_.writer->install(ws_writer_start(std::move(ok.write)));
      a_.link->set_epoch(epoch);
      a_.link->raise_connection_counter();
      flush(out);
      co_return std::make_pair(std::move(ok.read), epoch);
    }
  }

  SessionTaskArgs& a_;
  LinkLifecycle life_;
};

}  // namespace

asio::awaitable<void> session_task(SessionTaskArgs args) {
  {
    Loop loop(args);
    // Loop is scoped so it is destroyed before the workers stop and ended is set.
    co_await loop.run();
  }
  live_workers_stop(*args.workers);
  args.ended->store(true);
}

}  // namespace orv::ws
