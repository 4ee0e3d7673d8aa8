// Routing of invocations: which commands exist, where their bodies run, and what the page gets
// back.

#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "app/command_names.hpp"
#include "gateway/gw_error.hpp"
#include "json/json.hpp"

namespace orv::app {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::JsonPayload;
using platform::Reply;

// Every wait in this file is bounded by this deadline, so a missing answer fails the test instead
// of hanging it.
constexpr auto kDeadline = 10s;

// Holds the reply together with where the responder ran: the thread id, and whether that thread
// belongs to the pool.
struct Answer {
  Reply reply;
  std::thread::id thread;
  // A default Answer, as returned by wait on timeout, has on_pool false and a default reply, so
  // later expectations fail visibly.
  bool on_pool = false;
};

// One invocation's responder and the wait for its single answer.
class Call {
 public:
  explicit Call(asio::thread_pool& pool) : pool_(pool) {}

  // The lambda holds the promise through a shared_ptr, so it stays valid even if the responder
  // outlives the Call. on_pool comes from the pool executor's running_in_this_thread at answer
  // time. A second answer would make set_value throw std::future_error.
  platform::Responder responder() {
    return [p = promise_, ex = pool_.get_executor()](Reply r) {
      p->set_value(Answer{std::move(r), std::this_thread::get_id(), ex.running_in_this_thread()});
    };
  }
  // A zero-length wait only polls, so this tells whether the answer had already arrived when it is
  // called.
  bool answered() const { return future_.wait_for(0s) == std::future_status::ready; }
  Answer wait() {
    // On timeout the test records a failure and returns an empty Answer rather than calling get,
    // which would block forever.
    if (future_.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within the deadline";
      return {};
    }
    return future_.get();
  }

 private:
  asio::thread_pool& pool_;
  // promise_ is declared before future_, so future_'s initializer sees a constructed promise.
  std::shared_ptr<std::promise<Answer>> promise_ = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future_ = promise_->get_future();
};

// Wraps an already made result as a coroutine, for bodies that the dispatcher spawns and awaits.
asio::awaitable<CommandResult> ready(CommandResult r) { co_return r; }
// A CommandResult made from JsonText counts as success; the gw_connect test expects reply.ok to be
// true for it.
CommandResult ok_json(const json::Value& v) { return JsonText{json::write(v)}; }
// Argument failures reach the page as this form: the message written as a quoted JSON string.
std::string json_string(const std::string& text) { return json::write(json::Value(text)); }

// Every key of every command, each with a value of the type it is taken as.
constexpr const char* kAllKeys = R"({
  "username":"u","password":"p","mode":"m","resumeOptId":1,"paused":true,"note":{},"term":"t",
  "seq":1,"filename":"f","jdText":"j","contentB64":"c","jobId":"j","optId":1,"format":"pdf",
  "decisionsFp":"d","path":"/tmp/x","confirmPaid":false,"regenerate":false,"bankId":1,
  "questionId":1,"identOptId":1,"versionId":1,"textSha256":"s","jdSha256":"s","baseAnswerId":1,
  "text":"t","ownWords":true,"key":"k","tokenSha256":"s","baseDecisionId":1,"action":"a",
  "interviewId":1,"threadId":1,"body":{},"patch":{},"draftId":1,"purpose":"p",
  "allowPlaceholders":false,"reqId":"r","variants":2,"replyTo":1,"scenarioOverride":["x"]})";

// state is declared before pool, so the pool is destroyed, and its threads joined, first.
class DispatcherTest : public ::testing::Test {
 protected:
  ws::GwState state;
  asio::thread_pool pool{2};  // joined before the state goes
};

// kAllKeys holds every key with a valid value, so argument taking succeeds and each not_built body
// answers not_implemented. The test then checks where the answer came from: an in-place command
// answers synchronously on the calling thread, any other command on a pool thread.
TEST_F(DispatcherTest, EveryCommandRoutesToItsOwnSlotInPlaceOrOnThePool) {
  const Dispatcher d(pool.get_executor(), state, CommandBodies::not_built());
  for (std::string_view name : kCommandNames) {
    SCOPED_TRACE(std::string(name));
    const bool in_place = std::ranges::find(kInPlaceCommands, name) != kInPlaceCommands.end();
    Call call(pool);
    // dispatch returns true for every listed name; the answer itself comes through the responder.
    ASSERT_TRUE(d.dispatch(name, JsonPayload{kAllKeys}, call.responder()));
    if (in_place) {
      EXPECT_TRUE(call.answered()) << "an in-place command answers before dispatch returns";
    }
    const Answer a = call.wait();
    if (in_place) {
      EXPECT_EQ(a.thread, std::this_thread::get_id());
    } else {
      EXPECT_TRUE(a.on_pool);
    }
    EXPECT_FALSE(a.reply.ok);
    // The placeholder's reason is its fixed text followed by the command name, with status 0.
    EXPECT_EQ(a.reply.json, gateway::to_json(gateway::GwError{
                                "not_implemented", "这个功能还没做好：" + std::string(name), 0}));
  }
}

// The placeholder reply is the GwError object itself, written with keys code, reason, status in
// that order, not a JSON string.
TEST_F(DispatcherTest, PlaceholderAnswersTheGwErrorObject) {
  const Dispatcher d(pool.get_executor(), state, CommandBodies::not_built());
  Call call(pool);
  ASSERT_TRUE(d.dispatch("quota_me", JsonPayload{"{}"}, call.responder()));
  const Answer a = call.wait();
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.json,
            R"({"code":"not_implemented","reason":"这个功能还没做好：quota_me","status":0})");
}

// Names that differ only by case, a trailing or leading space, a newline, a hyphen, one character
// more or less, or are empty, are all rejected. dispatch returns false for them.
TEST_F(DispatcherTest, UnknownOrMiscasedNamesAreNotHandledAndNeverAnswered) {
  std::atomic<int> answers{0};
  {
    const Dispatcher d(pool.get_executor(), state, CommandBodies::not_built());
    for (std::string_view name :
         {"Auth_login", "AUTH_LOGIN", "auth_loginx", "auth_logi", "gw_startup ", " gw_startup", "",
          "jobchat_cancel\n", "gw-startup"}) {
      EXPECT_FALSE(d.dispatch(name, JsonPayload{kAllKeys}, [&](Reply) { ++answers; })) << name;
    }
  }
  // The join runs after the dispatcher's scope ends, so any task it had posted would have finished
  // before answers is read.
  pool.join();  // nothing was spawned, so nothing can answer later either
  EXPECT_EQ(answers.load(), 0);
}

// Every replaced body counts its runs; a failed argument must answer before the body is reached.
// gw_capture's body returns a CommandResult directly, while the others return awaitables; row by
// row, only gw_capture is expected to answer off the pool.
TEST_F(DispatcherTest, ArgumentFailureIsAJsonStringAndTheBodyDoesNotRun) {
  std::atomic<int> runs{0};
  CommandBodies b = CommandBodies::not_built();
  b.jobchat_compose = [&](auto&&...) {
    ++runs;
    return ready(ok_json(nullptr));
  };
  b.auth_login = [&](auto&&...) {
    ++runs;
    return ready(ok_json(nullptr));
  };
  b.gw_card = [&](auto&&...) {
    ++runs;
    return ready(ok_json(nullptr));
  };
  b.gw_capture = [&](auto&&...) {
    ++runs;
    return ok_json(nullptr);
  };
  const Dispatcher d(pool.get_executor(), state, std::move(b));

  struct Failing {
    const char* command;
    const char* payload;
    const char* text;
  };
  // Rows three and four fix the taking order. With reqId missing, reqId is reported even though
  // threadId and variants are also bad. With purpose missing, threadId -1 is reported, so threadId
  // is taken before purpose.
  const Failing table[] = {
      {"jobchat_compose", R"({"reqId":"r","threadId":1,"purpose":"p","variants":300})",
       "invalid args `variants` for command `jobchat_compose`: invalid value: integer `300`, "
       "expected u8"},
      {"jobchat_compose", R"({"reqId":"r","threadId":1,"purpose":"p","variants":3.0})",
       "invalid args `variants` for command `jobchat_compose`: invalid type: floating point `3.0`, "
       "expected u8"},
      // Taken in order: the first failing argument is the one reported.
      {"jobchat_compose", R"({"threadId":-1,"purpose":"p","variants":300})",
       "command jobchat_compose missing required key reqId"},
      {"jobchat_compose", R"({"reqId":"r","threadId":-1,"variants":300})",
       "invalid args `threadId` for command `jobchat_compose`: invalid value: integer `-1`, "
       "expected u64"},
      {"auth_login", R"({"username":"u"})", "command auth_login missing required key password"},
      {"gw_card", R"({"term":"t","seq":4294967296})",
       "invalid args `seq` for command `gw_card`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"gw_capture", R"({"paused":"yes"})",
       "invalid args `paused` for command `gw_capture`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  for (const Failing& f : table) {
    SCOPED_TRACE(f.payload);
    Call call(pool);
    ASSERT_TRUE(d.dispatch(f.command, JsonPayload{f.payload}, call.responder()));
    const Answer a = call.wait();
    EXPECT_FALSE(a.reply.ok);
    // An argument failure is a JSON string holding the message, unlike the placeholder's GwError
    // object.
    EXPECT_EQ(a.reply.json, json_string(f.text));
    // A spawned command takes its arguments inside its task.
    EXPECT_EQ(a.on_pool, std::string_view(f.command) != "gw_capture");
  }

  Call bytes(pool);
  // With a bytes payload the error names username, the first key auth_login takes.
  ASSERT_TRUE(d.dispatch("auth_login", platform::BytesPayload{{1, 2, 3}}, bytes.responder()));
  EXPECT_EQ(
      bytes.wait().reply.json,
      json_string("command auth_login expected a value for key username but the IPC call used a "
                  "bytes payload"));
  // None of the failing calls, including the bytes one, reached a body.
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(DispatcherTest, GwConnectTakesAMissingOrNullResumeOptIdAsNone) {
  struct Seen {
    ws::GwState* state = nullptr;
    std::string mode;
    std::optional<std::int64_t> resume;
  };
  // The body is copied into the dispatcher, so what it saw is kept behind a shared_ptr and reset
  // before each row.
  auto seen = std::make_shared<Seen>();
  CommandBodies b = CommandBodies::not_built();
  b.gw_connect = [seen](ws::GwState& s, std::string mode, std::optional<std::int64_t> resume) {
    *seen = Seen{&s, std::move(mode), resume};
    return ready(ok_json("/tmp/evidence.jsonl"));
  };
  const Dispatcher d(pool.get_executor(), state, std::move(b));

  const std::pair<const char*, std::optional<std::int64_t>> table[] = {
      {R"({"mode":"opus"})", std::nullopt},
      {R"({"mode":"opus","resumeOptId":null})", std::nullopt},
      {R"({"mode":"opus","resumeOptId":-5})", -5},
  };
  for (const auto& [payload, resume] : table) {
    SCOPED_TRACE(payload);
    *seen = Seen{};
    Call call(pool);
    ASSERT_TRUE(d.dispatch("gw_connect", JsonPayload{payload}, call.responder()));
    const Answer a = call.wait();
    EXPECT_TRUE(a.on_pool);
    EXPECT_TRUE(a.reply.ok);
    EXPECT_EQ(a.reply.json, R"("/tmp/evidence.jsonl")");
    // The body receives the fixture's state by reference, not a copy.
    EXPECT_EQ(seen->state, &state);
    EXPECT_EQ(seen->mode, "opus");
    EXPECT_EQ(seen->resume, resume);
  }
}

// gw_note runs in place. The note object reaches the body unchanged, and an err result from the
// body becomes a failed reply carrying that JSON text verbatim.
TEST_F(DispatcherTest, GwNotePassesTheObjectUnchangedAndAnswersInPlace) {
  json::Value seen;
  ws::GwState* seen_state = nullptr;
  CommandBodies b = CommandBodies::not_built();
  b.gw_note = [&](ws::GwState& s, json::Value note) {
    seen_state = &s;
    seen = std::move(note);
    return CommandResult(err(JsonText{json_string("没有连接")}));
  };
  const Dispatcher d(pool.get_executor(), state, std::move(b));

  const char* note =
      R"({"kind":"mark","at":[1,-2,2.5,"x",null,true],"nested":{"z":{},"a":"中文"}})";
  Call call(pool);
  ASSERT_TRUE(d.dispatch("gw_note", JsonPayload{std::string(R"({"note":)") + note + "}"},
                         call.responder()));
  // The answer must already be there when dispatch returns, which shows the body ran
  // synchronously.
  ASSERT_TRUE(call.answered());
  const Answer a = call.wait();
  EXPECT_EQ(a.thread, std::this_thread::get_id());
  // The note is compared as a parsed value, so key order and number formatting in serialization do
  // not matter.
  EXPECT_EQ(seen, json::parse(note).value());
  EXPECT_EQ(seen_state, &state);
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.json, R"("没有连接")");
}

// Only a non-null handle is needed here; emitted events are dropped.
class FakeApp : public platform::AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

TEST_F(DispatcherTest, JobchatComposeGetsItsArgumentsAndTheAppHandle) {
  // The global handle stays set after this test; the dispatcher hands it to jobchat_compose.
  platform::set_global_app_handle(std::make_shared<FakeApp>());
  struct Seen {
    std::shared_ptr<platform::AppHandle> app;
    std::string req;
    std::uint64_t thread = 0;
    std::string purpose;
    std::uint8_t variants = 0;
    std::optional<std::uint64_t> reply_to;
    std::optional<std::vector<std::string>> scenario;
  };
  auto seen = std::make_shared<Seen>();
  CommandBodies b = CommandBodies::not_built();
  b.jobchat_compose = [seen](std::shared_ptr<platform::AppHandle> app, std::string req,
                             std::uint64_t thread, std::string purpose, std::uint8_t variants,
                             std::optional<std::uint64_t> reply_to,
                             std::optional<std::vector<std::string>> scenario) {
    *seen = Seen{std::move(app), std::move(req),     thread, std::move(purpose), variants,
                 reply_to,       std::move(scenario)};
    return ready(ok_json(json::Value{{"drafts", json::Value::array()}}));
  };
  const Dispatcher d(pool.get_executor(), state, std::move(b));

  Call call(pool);
  // threadId is the largest u64 and variants the largest u8. replyTo null arrives as nullopt.
  ASSERT_TRUE(
      d.dispatch("jobchat_compose",
                 JsonPayload{R"({"reqId":"q1","threadId":18446744073709551615,"purpose":"reply",)"
                             R"("variants":255,"replyTo":null,"scenarioOverride":["a","b"]})"},
                 call.responder()));
  const Answer a = call.wait();
  EXPECT_TRUE(a.reply.ok);
  EXPECT_EQ(a.reply.json, R"({"drafts":[]})");
  EXPECT_EQ(seen->app, platform::global_app_handle());
  EXPECT_NE(seen->app, nullptr);
  EXPECT_EQ(seen->req, "q1");
  EXPECT_EQ(seen->thread, 18446744073709551615ull);
  EXPECT_EQ(seen->purpose, "reply");
  EXPECT_EQ(seen->variants, 255);
  EXPECT_EQ(seen->reply_to, std::nullopt);
  EXPECT_EQ(seen->scenario, (std::vector<std::string>{"a", "b"}));
}

// The pool has two threads. Whichever body counts first waits on the gate for up to the deadline,
// and the one counted second opens it. The second reply, awaited first, arrives in time only if
// both bodies run at once.
TEST_F(DispatcherTest, SpawnedBodiesRunConcurrently) {
  // Two calls of one command: the first waits for the second to have started.
  auto second_started = std::make_shared<std::promise<void>>();
  auto gate = second_started->get_future().share();
  std::atomic<int> calls{0};
  CommandBodies b = CommandBodies::not_built();
  // The promise and the shared future are captured by value so each copy of the body reaches the
  // same gate; calls is shared by reference.
  b.resume_poll = [&, second_started, gate](std::string job) {
    if (++calls == 2) {
      second_started->set_value();
    } else {
      gate.wait_for(kDeadline);
    }
    return ready(ok_json(job));
  };
  const Dispatcher d(pool.get_executor(), state, std::move(b));
  Call first(pool), second(pool);
  ASSERT_TRUE(d.dispatch("resume_poll", JsonPayload{R"({"jobId":"a"})"}, first.responder()));
  ASSERT_TRUE(d.dispatch("resume_poll", JsonPayload{R"({"jobId":"b"})"}, second.responder()));
  EXPECT_EQ(second.wait().reply.json, R"("b")");
  EXPECT_EQ(first.wait().reply.json, R"("a")");
  // A ready gate shows the second-counted body actually released it, rather than the first body
  // merely timing out.
  EXPECT_EQ(gate.wait_for(0s), std::future_status::ready);
}

TEST(DispatcherDeathTest, AnExceptionEscapingASpawnedBodyEndsTheProcess) {
  // The threadsafe style re-runs the test binary for the child process, so the pool's threads
  // start fresh there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        asio::thread_pool pool{1};
        ws::GwState state;
        CommandBodies b = CommandBodies::not_built();
        b.quota_me = []() -> asio::awaitable<CommandResult> {
          // The co_return makes the lambda a coroutine, so the throw happens only when the spawned
          // task runs on the pool. The process must then die with that message on stderr.
          throw std::runtime_error("broken invariant");
          co_return ok_json(nullptr);
        };
        const Dispatcher d(pool.get_executor(), state, std::move(b));
        (void)d.dispatch("quota_me", JsonPayload{"{}"}, [](Reply) {});
        pool.join();
      },
      "broken invariant");
}

}  // namespace
}  // namespace orv::app
