/*
 * Drives PageBridge::on_message with raw page message texts and a page URI, then checks three
 * outputs: the items queued for the page, the calls the fake window recorded and the trace lines
 * written. Each bridge is built from the same fixture members: one AccessPolicy, an InvokeHandler
 * that reacts by command name, the shared PageQueue, a trace sink and a FakeWindow. Queued items
 * are JSON texts. items() drains and parses them, and value_of parses the reply value, which
 * travels as a string inside each item.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"
#include "platform/linux/page_bridge.hpp"

namespace orv::platform {
namespace {

// A page URI on the policy's app origin. Tests pass other URIs to show that listed calls are let
// through only from this origin.
constexpr const char* kAppPage = "orvanta://app/index.html";

// Records each operation under its page-side name, so tests compare the list with what the page
// asked for. is_maximized only reports the flag and is never recorded.
struct FakeWindow final : WindowControl {
  std::vector<std::string> calls;
  // What is_maximized reports. Tests set it before sending an isMaximized request.
  bool maximized = false;
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggleMaximize"); }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("startDragging"); }
  bool is_maximized() const override { return maximized; }
};

// One handler invocation as the fake handler saw it: the command name and the argument JSON text.
struct Call {
  std::string command;
  std::string args;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // The allow list names every command the fake handler reacts to, so refusals in these tests come
  // only from origin or name checks. Minimize is left out of window_ops so that a real operation
  // outside the list can be shown to be refused.
  PageBridgeTest() {
    policy.app_origin = "orvanta://app";
    policy.commands = {"auth_status", "auth_login", "echo", "later", "unknown_here", "twice"};
    policy.window_ops = {WindowOp::ToggleMaximize, WindowOp::Close, WindowOp::StartDragging,
                         WindowOp::IsMaximized};
  }

  // The trace sink appends under trace_mutex because responders may be called on another thread,
  // as the late-reply test does.
  PageBridge make() {
    ShellTrace trace([this](std::string_view line) {
      std::lock_guard lock(trace_mutex);
      trace_lines.emplace_back(line);
    });
    return PageBridge(policy, handler(), queue, trace, window);
  }

  // Records every call before deciding. unknown_here returns false, meaning not handled. later
  // keeps the responder so the test can answer afterwards. twice answers two times and then
  // returns false. Any other command echoes its argument text back as a success.
  InvokeHandler handler() {
    return [this](std::string_view command, Payload payload, Responder respond) {
      // std::get throws if the bridge hands over a payload alternative other than JSON, so this
      // also checks the payload kind.
      calls.push_back({std::string(command), std::get<JsonPayload>(payload).json});
      if (command == "unknown_here") return false;
      if (command == "later") {
        held = respond;
        return true;
      }
      if (command == "twice") {
        respond(Reply{true, "1"});
        respond(Reply{true, "2"});
        return false;
      }
      respond(Reply{true, std::get<JsonPayload>(payload).json});
      return true;
    };
  }

  // Every queued item, parsed.
  std::vector<json::Value> items() {
    std::vector<json::Value> out;
    // take() removes what it returns, so each items() call sees only what was queued since the
    // previous drain.
    for (const auto& text : queue->take()) out.push_back(json::parse(text).value());
    return out;
  }

  // The reply value is a JSON text stored in a string field, so it is parsed a second time. A
  // value text of "1" gives the number 1.
  static json::Value value_of(const json::Value& item) {
    return json::parse(item["value"].get<std::string>()).value();
  }

  AccessPolicy policy;
  // No wake callback is given. Tests drain the queue themselves with take().
  std::shared_ptr<PageQueue> queue = std::make_shared<PageQueue>(nullptr);
  FakeWindow window;
  std::vector<Call> calls;
  // The responder kept by the later command, called by a test after on_message has returned.
  Responder held;
  std::mutex trace_mutex;
  std::vector<std::string> trace_lines;
};

// Arguments containing non-ASCII text reach the handler and come back in the reply unchanged. They
// are compared as parsed JSON, so key order and spacing don't matter.
TEST_F(PageBridgeTest, AllowedCommandReachesTheHandlerWithItsArgs) {
  auto bridge = make();
  bridge.on_message(R"({"kind":"invoke","id":4,"cmd":"echo","args":{"text":"密码123","n":2}})", kAppPage);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "echo");
  EXPECT_EQ(json::parse(calls[0].args).value(), json::parse(R"({"text":"密码123","n":2})").value());
  auto out = items();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["id"], 4);
  EXPECT_EQ(out[0]["ok"], true);
  EXPECT_EQ(value_of(out[0]), json::parse(R"({"text":"密码123","n":2})").value());
  // Names and decisions are traced, the arguments never.
  EXPECT_EQ(trace_lines, (std::vector<std::string>{"orvanta-trace: invoke echo",
                                                   "orvanta-trace: reply echo ok=1"}));
}

struct Refusal {
  const char* message;
  const char* page_uri;
  const char* failure;
};

// Unlisted commands and operations are refused even on the app page. Listed ones are refused from
// any other origin, including a look-alike host on the same scheme and an empty URI. The failure
// text is the same for a name refusal and an origin refusal.
TEST_F(PageBridgeTest, RefusedCallsNeverReachTheHandlerOrTheWindow) {
  const Refusal cases[] = {
      {R"({"kind":"invoke","id":1,"cmd":"gw_secret"})", kAppPage, "command gw_secret not allowed"},
      {R"({"kind":"invoke","id":1,"cmd":"echo"})", "http://127.0.0.1:9/", "command echo not allowed"},
      {R"({"kind":"invoke","id":1,"cmd":"echo"})", "orvanta://evil/index.html", "command echo not allowed"},
      {R"({"kind":"invoke","id":1,"cmd":"echo"})", "", "command echo not allowed"},
      {R"({"kind":"window","id":1,"op":"minimize"})", kAppPage, "window operation minimize not allowed"},
      {R"({"kind":"window","id":1,"op":"setTitle"})", kAppPage, "window operation setTitle not allowed"},
      {R"({"kind":"window","id":1,"op":"close"})", "http://127.0.0.1:9/", "window operation close not allowed"},
  };
  // One bridge serves every case. items() drains after each send, so out holds only that case's
  // reply.
  auto bridge = make();
  for (const auto& c : cases) {
    bridge.on_message(c.message, c.page_uri);
    auto out = items();
    ASSERT_EQ(out.size(), 1u) << c.message;
    EXPECT_EQ(out[0]["ok"], false) << c.message;
    EXPECT_EQ(value_of(out[0]), c.failure) << c.message;
  }
  // The handler and the window are never consulted for a refused call, so both lists stay empty
  // across all cases.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(window.calls.empty());
}

// unknown_here is allowed, so it reaches the handler (calls has one entry). The handler declines
// by returning false, and the bridge turns that into a not-found failure, which differs from the
// not-allowed text.
TEST_F(PageBridgeTest, UnknownCommandIsNotFound) {
  auto bridge = make();
  bridge.on_message(R"({"kind":"invoke","id":9,"cmd":"unknown_here"})", kAppPage);
  auto out = items();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"], false);
  EXPECT_EQ(value_of(out[0]), "Command unknown_here not found");
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(PageBridgeTest, NoHandlerMeansNotFound) {
  // A null handler gives the same not-found reply as a handler that declines. A default ShellTrace
  // writes nothing.
  PageBridge bridge(policy, nullptr, queue, ShellTrace(), window);
  bridge.on_message(R"({"kind":"invoke","id":9,"cmd":"echo"})", kAppPage);
  auto out = items();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(value_of(out[0]), "Command echo not found");
}

TEST_F(PageBridgeTest, OnlyTheFirstAnswerCounts) {
  auto bridge = make();
  // twice responds with 1, then with 2, then returns false. Exactly one item comes out, carrying
  // 1, so later answers and the false return add nothing once a reply is out.
  bridge.on_message(R"({"kind":"invoke","id":5,"cmd":"twice"})", kAppPage);
  auto out = items();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"], true);
  EXPECT_EQ(value_of(out[0]), 1);
}

// The held responder is called after on_message has returned. A failure value that is itself JSON
// reaches the page as that object, not wrapped in a message.
TEST_F(PageBridgeTest, FailureValuesArriveAsTheyAre) {
  auto bridge = make();
  bridge.on_message(R"({"kind":"invoke","id":6,"cmd":"later"})", kAppPage);
  ASSERT_TRUE(held);
  held(Reply{false, R"({"status":401,"code":"auth_expired","reason":"登录已失效"})"});
  auto out = items();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"], false);
  EXPECT_EQ(value_of(out[0]),
            json::parse(R"({"status":401,"code":"auth_expired","reason":"登录已失效"})").value());
}

// A worker emits 100 events through QueueAppHandle on the same queue and then answers the held
// call. All 101 items must come out in that order, because events and replies share one ordered
// queue.
TEST_F(PageBridgeTest, EventsEmittedBeforeALateReplyComeFirst) {
  auto bridge = make();
  QueueAppHandle app(queue);
  bridge.on_message(R"({"kind":"invoke","id":8,"cmd":"later"})", kAppPage);
  ASSERT_TRUE(held);
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) app.emit("tick", "{\"n\":" + std::to_string(i) + "}");
    held(Reply{true, "\"done\""});
  });
  // Joining before draining means everything is queued when items() runs, so the count check does
  // not race.
  worker.join();
  auto out = items();
  ASSERT_EQ(out.size(), 101u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(out[i]["kind"], "event");
    // Event payloads, like reply values, are JSON texts inside a string field.
    EXPECT_EQ(json::parse(out[i]["payload"].get<std::string>()).value()["n"], i);
  }
  EXPECT_EQ(out[100]["kind"], "reply");
  EXPECT_EQ(out[100]["id"], 8);
}

TEST_F(PageBridgeTest, WindowOperations) {
  auto bridge = make();
  window.maximized = true;
  // isMaximized is answered from the window's flag and is not recorded as a call. The other three
  // operations reach the window in message order.
  bridge.on_message(R"({"kind":"window","id":1,"op":"isMaximized"})", kAppPage);
  bridge.on_message(R"({"kind":"window","id":2,"op":"toggleMaximize"})", kAppPage);
  bridge.on_message(R"({"kind":"window","id":3,"op":"startDragging"})", kAppPage);
  bridge.on_message(R"({"kind":"window","id":4,"op":"close"})", kAppPage);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"toggleMaximize", "startDragging", "close"}));
  auto out = items();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(value_of(out[0]), true);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Ids 1 to 4 come back in order, each reply matching its request.
    EXPECT_EQ(out[i]["id"], i + 1);
    EXPECT_EQ(out[i]["ok"], true);
  }
}

TEST_F(PageBridgeTest, MalformedMessagesAreIgnored) {
  auto bridge = make();
  // Empty text, null, truncated JSON, an invoke without cmd, a string id and a window message
  // without op are each dropped without a reply, a handler call or a window call.
  for (const char* text : {"", "null", "{", R"({"kind":"invoke","id":1})",
                           R"({"kind":"invoke","id":"x","cmd":"echo"})", R"({"kind":"window"})"}) {
    bridge.on_message(text, kAppPage);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(queue->take().empty());
}

// A ready message yields only a trace line carrying whole milliseconds since start, and queues
// nothing back to the page.
TEST_F(PageBridgeTest, ReadyIsTracedWithTheTimeSinceStart) {
  auto bridge = make();
  bridge.on_message(R"({"kind":"ready"})", kAppPage);
  ASSERT_EQ(trace_lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(trace_lines[0], std::regex("orvanta-trace: page-ready ms=[0-9]+")))
      << trace_lines[0];
  EXPECT_TRUE(queue->take().empty());
}

TEST_F(PageBridgeTest, ForgedNamesCannotForgeTraceLines) {
  auto bridge = make();
  // The newline in the command name would otherwise start a second line that reads like a ready
  // entry. trace_name turns the name into <invalid>, and since it is not on the allow list the
  // result is one refusal line.
  bridge.on_message(R"({"kind":"invoke","id":1,"cmd":"x\norvanta-trace: page-ready ms=1"})", kAppPage);
  ASSERT_EQ(trace_lines.size(), 1u);
  EXPECT_EQ(trace_lines[0], "orvanta-trace: refused command <invalid>");
}

}  // namespace
}  // namespace orv::platform
