/*
 * Turns a connect request into a session stored in GwState. It reserves the single session slot,
 * opens an evidence log and reports "connecting". It then either starts a script replay when
 * GW_REPLAY is set, or dials the gateway and hands the connection to session_task on a new strand.
 * Start carries the per-request state through these steps, and SlotReservation releases the slot
 * on every return before store. In text mode the capture and adapter threads and the uplink task
 * start before the session is published, and gw_connect wraps the outcome as JSON text.
 */
#include "ws/session_start.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "evidence/evidence_log.hpp"
#include "evidence/evidence_record.hpp"
#include "json/utf8.hpp"
#include "live/live_message.hpp"
#include "uplink/uplink_task.hpp"
#include "ws/gw_session.hpp"
#include "ws/gw_status.hpp"
#include "ws/replay_player.hpp"
#include "ws/session_id.hpp"
#include "ws/session_settings.hpp"
#include "ws/ws_writer.hpp"

// GCC 12 mistakes Asio's coroutine frame allocator for a mismatched new/delete pair once the
// frames of these coroutines are inlined into one another.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orv::ws {

namespace {

namespace asio = boost::asio;

// Holds the GwState slot for one start; every way out that does not store a session frees it.
class SlotReservation {
 public:
  explicit SlotReservation(GwState& state) : state_(state) {}
  // Runs when run finishes or unwinds. If take succeeded but store never ran (evidence log not
  // opened, script unreadable, dial failed), clearing starting lets the next connect proceed.
  ~SlotReservation() {
    if (held_) {
      std::lock_guard lock(state_.mu);
      state_.starting = false;
    }
  }
  SlotReservation(const SlotReservation&) = delete;
  SlotReservation& operator=(const SlotReservation&) = delete;

  // Step 2: false when a session runs or another start holds the slot.
  bool take() {
    std::shared_ptr<GwSession> ended;
    {
      std::lock_guard lock(state_.mu);
      // A session whose ended flag is still false blocks the start. An ended one is moved into a
      // local, so it is destroyed after the lock is released rather than under it.
      if (state_.starting || (state_.session && !state_.session->ended->load())) return false;
      ended = std::move(state_.session);  // an ended session is let go
      state_.starting = true;
      held_ = true;
    }
    return true;
  }

  void store(std::shared_ptr<GwSession> session) {
    std::shared_ptr<GwSession> displaced;
    {
      std::lock_guard lock(state_.mu);
      // Any previous session is moved into displaced, so its destruction happens outside the
      // mutex.
      displaced = std::move(state_.session);
      state_.session = std::move(session);
      state_.starting = false;
      // Clearing held_ stops the destructor from touching starting once the slot belongs to the
      // stored session.
      held_ = false;
    }
  }

 private:
  GwState& state_;
  bool held_ = false;
};

std::uint64_t whole_ms(double ms) {
  // !(ms > 0) also catches NaN and negatives, giving 0. Values at or above 2^64 saturate, so
  // 1234.9 becomes 1234 and 1e30 becomes the uint64 maximum.
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

Result<std::string, std::string> read_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(std::error_code(errno, std::system_category()).message());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return err(std::string("读取失败"));
  // The whole file is read first; only a hard read error or non-UTF-8 content rejects it as a
  // replay script.
  if (!json::is_valid_utf8(text)) return err(std::string("不是 UTF-8 文本"));
  return text;
}

[[noreturn]] void fatal_thread(const char* which, const std::system_error& e) {
  std::fprintf(stderr, "fatal: %s起不来：%s\n", which, e.what());
  // A worker thread that cannot be started is not recovered from: the message goes to stderr and
  // the process aborts.
  std::abort();
}

audio::CaptureConfig session_capture_config() {
  audio::CaptureConfig cfg;
  // Fixed capture tuning for live sessions; start_live_side fills in stop, queue and stats before
  // the capture thread starts.
  cfg.reopen_backoff_s = {0.2, 0.5, 1.0, 2.0};
  cfg.depth_floor_chunks = 1;
  cfg.depth_max_chunks = 8;
  cfg.max_lag_chunks = 4;
  cfg.wait_slice_s = 0.002;
  cfg.device_check_s = 1.0;
  cfg.trim_window_chunks = 156;
  cfg.trim_min_frames = 16;
  cfg.trim_max_ms = 2.0;
  cfg.target_rate = 16000;
  cfg.chunk_ms = 32;
  cfg.align_on_entry = true;
  return cfg;
}

struct Started {
  std::string url;       // display URL
  std::string evidence;  // evidence path text
};

class Start {
 public:
  Start(GwState& state, std::string mode, std::optional<std::int64_t> resume_opt_id, SessionDeps deps)
      : state_(state), mode_(std::move(mode)), resume_opt_id_(resume_opt_id), deps_(std::move(deps)) {}

  // Steps in order: the display URL, the slot, an evidence log named after the start time, the
  // connecting status, then replay or dial. The reservation lives in this frame, so every
  // co_return before store releases the slot.
  asio::awaitable<Result<std::string, std::string>> run() {
    pool_ = co_await asio::this_coro::executor;
    // 1.
    url_ = gateway_url(deps_.setting, deps_.endpoint);
    // 2.
    SlotReservation slot(state_);
    if (!slot.take()) co_return err(std::string(kSessionRunning));
    // 3-5.
    const std::string name = "session-" + std::to_string(whole_ms(deps_.now_ms()));
    auto opened = evidence::evidence_log_open(deps_.evidence_base(), name);
    if (!opened) co_return err("取证文件打不开：" + opened.error());
    log_ = std::move(opened).value();
    evidence_ = log_.path.string();
    // 6.
    emit(gw_status_record("connecting", url_, evidence_, deps_.now_ms()));
    // 7.
    auto replay = deps_.env->get("GW_REPLAY");
    // A GW_REPLAY of only whitespace counts as unset, but the untrimmed value is the path that is
    // opened.
    if (replay && !platform::trim_view(*replay).empty()) co_return start_replay(*replay, slot);
    co_return co_await start_dialled(slot);
  }

 private:
  void emit(const GwStatus& s) { gw_status_emit(deps_.app.get(), s); }

  // Builds a session with no gateway link. Its writer holds a sender whose receiver is already
  // closed, and the stop of the replay is carried by replay_stop. user_stop is created already set
  // here.
  Result<std::string, std::string> start_replay(const std::string& path, SlotReservation& slot) {
    auto script = read_script(path);
    // A missing file, a read error or non-UTF-8 content fails the start before any session is
    // stored, so the slot is released.
    if (!script) return err("回放文件读不了 " + path + "：" + script.error());
    const std::uint64_t gap = replay_gap_ms(*deps_.env);
    json::Value rec = evidence::record("replay", deps_.now_ms());
    rec["src"] = path;
    rec["gap_ms"] = gap;
    log_.send(rec);

    auto session = std::make_shared<GwSession>();
    auto link_slot = std::make_shared<WriterSlot>();
    session->link = std::make_shared<LinkState>(link_slot);
    session->workers = std::make_shared<WorkersSlot>();
    // Nothing is dialled: the session's writer refuses every frame.
    auto orphan = std::make_shared<WriterSlot>();
    {
      auto [sender, receiver] = make_channel<WsMessage>();
      // Closing the receiver at once makes every later send through this sender return false.
      receiver.close();
      orphan->install(std::move(sender));
    }
    session->writer = orphan;
    session->mode = "replay";
    session->user_stop = new_flag(true);
    session->paused = new_flag(false);
    session->ended = new_flag(false);
    session->replay_stop = new_flag(false);
    session->evidence = log_;
    ReplayArgs args;
    args.app = deps_.app;
    args.evidence = log_;
    args.url = url_;
    args.evidence_path = evidence_;
    args.script = std::move(script).value();
    args.gap_ms = gap;
    args.ended = session->ended;
    args.stop = session->replay_stop;
    args.env = deps_.env;
    args.now_ms = deps_.now_ms;
    // The session is stored before the open status and the spawn. Any connect after this point is
    // refused by take while ended stays false.
    slot.store(std::move(session));
    GwStatus open = gw_status_record("open", url_, evidence_, deps_.now_ms());
    open.detail = "回放 " + path;
    emit(open);
    // The replay runs detached on the pool executor. It shares ended and replay_stop with the
    // stored session instead of holding the session itself.
    asio::co_spawn(pool_, replay_task(std::move(args)), asio::detached);
    return evidence_;
  }

  // Logs a dial_failed record and emits an error status carrying the same text and kDialHint. The
  // returned error leaves the caller's reservation to free the slot.
  Result<std::string, std::string> dial_failure(const std::string& text) {
    json::Value rec = evidence::record("dial_failed", deps_.now_ms());
    rec["url"] = url_;
    rec["err"] = text;
    rec["hint"] = kDialHint;
    log_.send(rec);
    GwStatus s = gw_status_record("error", url_, evidence_, deps_.now_ms());
    s.detail = text;
    s.hint = kDialHint;
    emit(s);
    return err(text);
  }

  asio::awaitable<Result<std::string, std::string>> start_dialled(SlotReservation& slot) {
    // S8-S9.
    HelloIds ids{resume_opt_id_, make_session_id()};
    // An invalid endpoint fails with its own message, without any network attempt.
    if (!deps_.endpoint) co_return dial_failure(deps_.endpoint.error().message);
    // S10: the session's strand runs its connections, the session task and the writers.
    auto strand = asio::any_io_executor(asio::make_strand(pool_));
    // The first hello is always sent unpaused; reconnects pass the current paused flag instead.
    DialRequest request{deps_.endpoint.value().ws_url, mode_, false, ids};
    DialDeps dial = dial_deps(deps_);
    auto dialled = co_await ws_dial(strand, std::move(request), std::move(dial));
    if (!dialled) co_return dial_failure(dialled.error());
    DialOk ok = std::move(dialled).value();
    // S13.
    json::Value rec = evidence::record("open", deps_.now_ms());
    // Epoch 0 marks the first connection; later epochs come from LinkLifecycle in session_task.
    rec["epoch"] = 0;
    rec["url"] = url_;
    rec["mode"] = mode_;
    rec["hello"] = ok.hello;
    log_.send(rec);
    // S14-S15.
    auto writer = std::make_shared<WriterSlot>();
    auto link = std::make_shared<LinkState>(writer);
    link->set_token(ok.token);
    writer->install(ws_writer_start(std::move(ok.write)));
    // The token and the writer are in place before the counter is set to 1 for this first
    // connection.
    link->set_connection_counter(1);
    // S16.
    auto session = std::make_shared<GwSession>();
    session->workers = std::make_shared<WorkersSlot>();
    session->link = link;
    session->mode = mode_;
    session->writer = writer;
    session->user_stop = new_flag(false);
    session->paused = new_flag(false);
    session->ended = new_flag(false);
    session->evidence = log_;
    // S17.
    if (mode_ == "text") start_live_side(*session);
    // S20 is prepared before the store so nothing can change under it.
    SessionTaskArgs task;
    task.app = deps_.app;
    task.evidence = log_;
    task.evidence_path = evidence_;
    task.url = url_;
    task.mode = mode_;
    task.read = std::move(ok.read);
    task.writer = writer;
    task.user_stop = session->user_stop;
    task.paused = session->paused;
    task.ended = session->ended;
    task.link = link;
    task.workers = session->workers;
    task.ids = ids;
    task.env = deps_.env;
    task.dial = dial_deps(deps_);
    task.auth_lost = deps_.auth_lost;
    task.now_ms = deps_.now_ms;
    task.bye_grace = deps_.bye_grace;
    // S18-S19.
    slot.store(std::move(session));
    emit(gw_status_record("open", url_, evidence_, deps_.now_ms()));
    // S20.
    asio::co_spawn(strand, session_task(std::move(task)), asio::detached);
    co_return evidence_;
  }

  // Starts the capture thread, then the adapter thread, sharing one stop flag, queue and snapshot.
  // The adapter's messages travel over a live channel to the uplink task on the pool, which also
  // gets session.link. The threads and stop flag go into the workers slot under its mutex, where
  // session_task ends them through live_workers_stop.
  void start_live_side(GwSession& session) {
    auto channel = live::live_channel_new(pool_);
    auto stop = new_flag(false);
    auto queue = live::live_queue_new();
    auto snapshot = std::make_shared<live::LiveSnapshot>();
    auto pipeline = std::make_shared<audio::PipelineStats>();

    audio::CaptureConfig cfg = session_capture_config();
    cfg.stop = stop;
    cfg.queue = queue;
    cfg.stats = pipeline;
    LiveWorkers workers;
    workers.stop = stop;
    workers.queue = queue;
    workers.snapshot = snapshot;
    try {
      workers.threads.push_back(deps_.start_capture(std::move(cfg)));
    } catch (const std::system_error& e) {
      fatal_thread("采集线程", e);
    }
    live::AdapterStart start;
    start.messages = std::move(channel.sender);
    start.queue = queue;
    start.snapshot = snapshot;
    start.pipeline = pipeline;
    start.stop = stop;
    start.paused = false;
    // The engine factory is optional; without it start.engine keeps its default.
    if (deps_.asr_engine) start.engine = deps_.asr_engine();
    start.hooks.env = deps_.env;
    try {
      workers.threads.push_back(deps_.start_adapter(std::move(start)));
    } catch (const std::system_error& e) {
      fatal_thread("适配线程", e);
    }
    asio::co_spawn(pool_,
                   uplink::uplink_task(uplink::uplink_sinks(deps_.app, log_), session.link, snapshot,
                                       std::move(channel.receiver)),
                   asio::detached);
    std::lock_guard lock(session.workers->mu);
    session.workers->workers = std::move(workers);
  }

  GwState& state_;
  std::string mode_;
  std::optional<std::int64_t> resume_opt_id_;
  SessionDeps deps_;
  asio::any_io_executor pool_;
  std::string url_;
  evidence::EvidenceLog log_;
  std::string evidence_;
};

}  // namespace

asio::awaitable<Result<std::string, std::string>> session_start(GwState& state, std::string mode,
                                                                std::optional<std::int64_t> resume_opt_id,
                                                                SessionDeps deps) {
  Start start(state, std::move(mode), resume_opt_id, std::move(deps));
  // Start lives in this coroutine frame for the whole run, so its members stay valid across every
  // suspension.
  co_return co_await start.run();
}

asio::awaitable<CommandResult> gw_connect(GwState& state, std::string mode, std::optional<std::int64_t> resume_opt_id) {
  SessionDeps deps = process_session_deps(platform::global_app_handle());
  auto r = co_await session_start(state, std::move(mode), resume_opt_id, std::move(deps));
  // Both outcomes are JSON-encoded strings: the failure text as the error, the evidence path as
  // the reply.
  if (!r) co_return err(JsonText{json::write(json::Value(r.error()))});
  co_return JsonText{json::write(json::Value(r.value()))};
}

}  // namespace orv::ws
