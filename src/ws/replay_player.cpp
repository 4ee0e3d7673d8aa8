#include "ws/replay_player.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "evidence/evidence_record.hpp"
#include "ws/gw_message_event.hpp"
#include "ws/gw_status.hpp"
#include "ws/replay_script.hpp"

namespace orv::ws {

namespace {

namespace asio = boost::asio;
// The timer wait returns its error as a value instead of throwing, so a cancelled or failed wait
// only leads back to the clock check in wait.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

class Player {
 public:
  explicit Player(ReplayArgs& a) : a_(a) {}

  asio::awaitable<void> run() {
    // The timer needs the coroutine's executor, so it can only be built once run has started.
    timer_.emplace(co_await asio::this_coro::executor);
    co_await wait(a_.start_delay);
    gate_dir_ = a_.env->get("GW_REPLAY_GATE_DIR");
    for (const ReplayLine& line : parse_replay_script(a_.script)) {
      if (stopped()) break;
      // Every line raises the epoch reported in the final closed status, including sleep, gate and
      // unknown-kind lines.
      max_epoch_ = std::max(max_epoch_, line.epoch);
      switch (line.kind) {
        case ReplayLine::Kind::sleep: co_await wait(std::chrono::milliseconds(clamp_ms(line.ms))); break;
        case ReplayLine::Kind::down: co_await down(line); break;
        case ReplayLine::Kind::gate: co_await gate(line.name); break;
        case ReplayLine::Kind::status: status(line); break;
        case ReplayLine::Kind::none: break;
      }
    }
    // This closing step also runs after a stop, so a replay that was disconnected still reports
    // closed with the count reached so far.
    const double now = a_.now_ms();
    const std::string detail = "回放结束，共 " + std::to_string(down_count_) + " 条下行";
    json::Value rec = evidence::record("closed", now);
    rec["epoch"] = max_epoch_;
    rec["detail"] = detail;
    a_.evidence.send(rec);
    GwStatus s = gw_status_record("closed", a_.url, a_.evidence_path, now);
    s.detail = detail;
    s.epoch = max_epoch_;
    gw_status_emit(a_.app.get(), s);
    a_.ended->store(true);
  }

 private:
  bool stopped() const { return a_.stop && a_.stop->load(); }

  static std::int64_t clamp_ms(std::uint64_t ms) {
    constexpr std::uint64_t kMax = 1ull << 40;  // about 35 years: no overflow in the clock
    return static_cast<std::int64_t>(std::min(ms, kMax));
  }

  // Sleeps in slices so that a stop is seen within a slice.
  asio::awaitable<void> wait(std::chrono::milliseconds total) {
    const auto end = std::chrono::steady_clock::now() + total;
    for (;;) {
      if (stopped()) co_return;
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) co_return;
      timer_->expires_after(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), left));
      co_await timer_->async_wait(nothrow);
    }
  }

  asio::awaitable<void> down(const ReplayLine& line) {
    const double recv_ms = a_.now_ms();
    json::Value rec = json::Value::object();
    rec["t"] = "down";
    rec["recv_ms"] = recv_ms;
    rec["epoch"] = line.epoch;
    rec["msg"] = line.msg;
    a_.evidence.send(rec);
    emit_message_event(a_.app.get(), gateway_message_event(line.epoch, line.msg, recv_ms));
    ++down_count_;
    // The gap keeps consecutive down lines apart. With the default gap_ms of 3, ten downs take at
    // least 30 ms beyond their own sleeps, unless a stop cuts the waits short.
    if (a_.gap_ms != 0) co_await wait(std::chrono::milliseconds(clamp_ms(a_.gap_ms)));
  }

  asio::awaitable<void> gate(const std::string& name) {
    bool found = false;
    // A name that is not one plain component never opens: it could point anywhere.
    if (gate_dir_ && plain_gate_name(name)) {
      const std::filesystem::path path = std::filesystem::path(*gate_dir_) / name;
      // Each failed check is followed by a gate_poll wait. With the defaults of 2400 tries and 50
      // ms, a missing file is given up after about 120 s. A missing directory setting or a
      // rejected name records gate_timeout at once, with no waiting.
      for (std::uint32_t failed = 0; failed < a_.gate_tries && !stopped(); ++failed) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::status(path, ec))) {
          found = true;
          break;
        }
        co_await wait(a_.gate_poll);
      }
    }
    json::Value rec = evidence::record(found ? "gate" : "gate_timeout", a_.now_ms());
    rec["name"] = name;
    a_.evidence.send(rec);
  }

  void status(const ReplayLine& line) {
    const double now = a_.now_ms();
    // Replay states map onto evidence kinds: closed stays closed, reconnecting becomes link_down,
    // and anything else is logged as open.
    const char* kind = line.state == "closed" ? "closed" : (line.state == "reconnecting" ? "link_down" : "open");
    json::Value rec = evidence::record(kind, now);
    rec["epoch"] = line.epoch;
    if (line.state == "open") {
      rec["url"] = a_.url;
      rec["mode"] = "replay";
      // An open line counts as reconnected exactly when its epoch is non-zero.
      rec["reconnected"] = line.epoch != 0;
    } else {
      rec["detail"] = line.detail;
    }
    a_.evidence.send(rec);
    GwStatus s = gw_status_record(line.state, a_.url, a_.evidence_path, now);
    s.detail = line.detail;
    s.epoch = line.epoch;
    gw_status_emit(a_.app.get(), s);
  }

  ReplayArgs& a_;
  std::optional<asio::steady_timer> timer_;
  std::optional<std::string> gate_dir_;
  std::uint64_t down_count_ = 0;
  std::uint32_t max_epoch_ = 0;
};

}  // namespace

// The arguments live in this coroutine's frame, so the Player's reference to them stays valid for
// the whole run.
asio::awaitable<void> replay_task(ReplayArgs args) {
  Player player(args);
  co_await player.run();
}

}  // namespace orv::ws
