#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "embed_assets.hpp"
#include "json/json.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "shell/test_page.hpp"

namespace orv::platform {
namespace {

using json::Value;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What the test's backend saw; written on the main thread (and the trace sink on any thread).
struct Seen {
  std::mutex mutex;
  std::vector<std::string> trace;
  std::vector<std::pair<std::string, std::string>> calls;
  std::optional<Value> report;
  bool timed_out = false;

  int count(std::string_view prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& l : trace) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

struct PendingWait {
  Seen* seen;
  int navigation;
  int new_window;
  Responder respond;
};

// The shell's window with this title, once it is realised.
GtkWindow* find_window(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    if (gtk_widget_get_window(GTK_WIDGET(w)) && t && title == t) found = w;
  }
  g_list_free(windows);
  return found;
}

std::string window_xid(const std::string& title) {
  GtkWindow* w = find_window(title);
  return w ? std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w)))) : "";
}

// Runs xdotool: input that counts as the user's own (pop-ups need a real click, moving and
// resizing need a held button).
bool run_xdotool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "xdotool");
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  gint status = -1;
  GError* error = nullptr;
  bool ok = g_spawn_sync(nullptr, cargv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                         nullptr, nullptr, &status, &error);
  if (error) g_error_free(error);
  return ok && g_spawn_check_wait_status(status, nullptr);
}

// Answers once the shell has traced as many refusals as the page asked for; the watchdog bounds it.
gboolean poll_refusals(gpointer data) {
  auto* wait = static_cast<PendingWait*>(data);
  if (wait->seen->count("orvanta-trace: refused navigation ") < wait->navigation ||
      wait->seen->count("orvanta-trace: refused new-window ") < wait->new_window) {
    return G_SOURCE_CONTINUE;
  }
  wait->respond(Reply{true, "true"});
  delete wait;
  return G_SOURCE_REMOVE;
}

class GtkShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: run the window tests under xvfb-run";
    gchar* xdotool = g_find_program_in_path("xdotool");
    ASSERT_NE(xdotool, nullptr) << "the window tests need xdotool for real pointer input";
    g_free(xdotool);
    context_.identifier = "com.orvanta.shell-test";
    // Not "Orvanta": the smoke test looks for the real program's window by that name.
    context_.window.title = "Orvanta shell test";
    context_.policy.app_origin = "orvanta://app";
    context_.policy.commands = {"t_echo",  "t_unknown",        "t_fail_object", "t_fail_text",
                                "t_order", "t_wait_refusals", "t_xdo",         "t_report"};
    // Minimise is left out so that a refused window operation can be seen.
    context_.policy.window_ops = {WindowOp::ToggleMaximize, WindowOp::Close,
                                  WindowOp::StartDragging, WindowOp::IsMaximized};
  }

  void serve(const char* html, const char* script) {
    index_ = embed::brotli_compress(html, true).value();
    script_ = embed::brotli_compress(script, true).value();
    assets_ = {
        Asset{"/index.html", "text/html; charset=utf-8", bytes_of(index_)},
        Asset{"/assets/test.js", "text/javascript; charset=utf-8", bytes_of(script_)},
    };
    context_.assets = assets_;
  }

  // Ends the main loop after `seconds` unless removed; sets `*fired` when it does.
  static guint watchdog(guint seconds, bool* fired) {
    return g_timeout_add_seconds(
        seconds,
        [](gpointer p) -> gboolean {
          *static_cast<bool*>(p) = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        fired);
  }

  std::string index_;
  std::string script_;
  std::vector<Asset> assets_;
  AppContext context_;
};

TEST_F(GtkShellWindow, BridgeAccessOrderAndNavigation) {
  serve(test::kTestIndexHtml, test::kTestScript);
  Seen seen;
  std::shared_ptr<AppHandle> app;
  std::vector<std::thread> workers;
  guint watchdog_id = 0;

  InvokeHandler invoke = [&](std::string_view command, Payload payload, Responder respond) {
    const std::string args = std::get<JsonPayload>(payload).json;
    seen.calls.emplace_back(std::string(command), args);
    if (command == "t_echo") {
      respond(Reply{true, args});
    } else if (command == "t_unknown") {
      return false;
    } else if (command == "t_fail_object") {
      respond(Reply{false, R"({"status":0,"code":"x_fail","reason":"失败了"})"});
    } else if (command == "t_fail_text") {
      respond(Reply{false, R"("没有连接")"});
    } else if (command == "t_order") {
      // Events from another thread, then the reply from the same thread: the page must see all
      // events before the reply resolves.
      workers.emplace_back([&app, respond] {
        for (int i = 1; i <= 200; ++i) app->emit("order", "{\"n\":" + std::to_string(i) + "}");
        respond(Reply{true, "{\"sent\":200}"});
      });
    } else if (command == "t_wait_refusals") {
      auto a = json::parse(args).value();
      g_timeout_add(10, poll_refusals,
                    new PendingWait{&seen, a["navigation"].get<int>(), a["newWindow"].get<int>(), respond});
    } else if (command == "t_xdo") {
      // "{xid}" in the page's arguments stands for the test window.
      const std::string xid = window_xid(context_.window.title);
      const Value request = json::parse(args).value();
      std::vector<std::string> argv;
      for (const auto& a : request["args"]) {
        argv.push_back(a.get<std::string>() == "{xid}" ? xid : a.get<std::string>());
      }
      bool ok = !xid.empty() && run_xdotool(argv);
      respond(Reply{ok, ok ? "null" : "\"xdotool failed\""});
    } else if (command == "t_report") {
      seen.report = json::parse(args);
      respond(Reply{true, "null"});
    }
    return true;
  };

  SetupHook setup = [&](std::shared_ptr<AppHandle> handle) {
    app = handle;
    watchdog_id = watchdog(30, &seen.timed_out);
  };

  GtkShell shell(ShellTrace([&](std::string_view line) {
    std::lock_guard lock(seen.mutex);
    seen.trace.emplace_back(line);
  }));
  auto ran = shell.run(context_, invoke, setup);
  for (auto& w : workers) w.join();
  ASSERT_TRUE(ran.ok()) << ran.error();
  if (!seen.timed_out) g_source_remove(watchdog_id);

  if (seen.timed_out) {
    std::string log;
    for (const auto& line : seen.trace) log += line + "\n";
    for (const auto& [command, args] : seen.calls) log += "called " + command + "\n";
    FAIL() << "the page did not close the window within 30 s; so far:\n" << log;
  }
  ASSERT_TRUE(seen.report) << "no report from the page";
  const Value& r = *seen.report;

  EXPECT_EQ(r["hasBridge"], true);
  EXPECT_EQ(r["frozen"], true);

  // Allowed: the handler got the page's arguments, and the page got them back.
  const Value sent = json::parse(R"({"text":"中文 \"quoted\" </script>","n":1.5,"list":[1,null,true]})").value();
  EXPECT_EQ(r["echo"]["ok"], true);
  EXPECT_EQ(r["echo"]["v"], sent);
  ASSERT_FALSE(seen.calls.empty());
  EXPECT_EQ(seen.calls[0].first, "t_echo");
  EXPECT_EQ(json::parse(seen.calls[0].second).value(), sent);

  // Refused and unknown.
  EXPECT_EQ(r["forbidden"], json::parse(R"({"ok":false,"e":"command t_forbidden not allowed"})").value());
  EXPECT_EQ(r["unknown"], json::parse(R"({"ok":false,"e":"Command t_unknown not found"})").value());
  for (const auto& [command, args] : seen.calls) EXPECT_NE(command, "t_forbidden");

  // Failure values arrive as they are: an object stays an object, a text stays a text.
  EXPECT_EQ(r["failObject"],
            json::parse(R"({"ok":false,"e":{"status":0,"code":"x_fail","reason":"失败了"}})").value());
  EXPECT_EQ(r["failText"], json::parse(R"({"ok":false,"e":"没有连接"})").value());

  // Order: every event emitted before the reply was seen when the reply resolved.
  EXPECT_EQ(r["orderReply"], json::parse(R"({"ok":true,"v":{"sent":200}})").value());
  ASSERT_TRUE(r["orderSeen"].is_array());
  ASSERT_EQ(r["orderSeen"].size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(r["orderSeen"][i], i + 1);
  EXPECT_EQ(r["droppedSeen"], 0);

  // Window operations: allowed ones answer, the one left out of the policy is refused.
  EXPECT_EQ(r["maximized"], json::parse(R"({"ok":true,"v":false})").value());
  EXPECT_EQ(r["minimize"], json::parse(R"({"ok":false,"e":"window operation minimize not allowed"})").value());

  // Junk posted straight to the channel changed nothing.
  EXPECT_EQ(r["afterJunk"], json::parse(R"({"ok":true,"v":{"after":true}})").value());

  // The asset scheme: unknown paths fail, known ones carry their type; storage works.
  EXPECT_EQ(r["fetchMissing"], "error");
  EXPECT_EQ(r["fetchType"], "text/javascript; charset=utf-8");
  EXPECT_EQ(r["storage"], "v");

  // Navigation away and new windows were refused; the page stayed on the app origin (else its
  // report could not have passed the origin check).
  EXPECT_EQ(r["opened"], true);
  EXPECT_EQ(r["waitTop"]["ok"], true);
  EXPECT_EQ(r["href"], "orvanta://app/index.html");
  EXPECT_GE(seen.count("orvanta-trace: refused navigation http://127.0.0.1:1420"), 2);
  EXPECT_GE(seen.count("orvanta-trace: refused new-window http://127.0.0.1:1420"), 1);

  EXPECT_EQ(seen.count("orvanta-trace: page-ready ms="), 1);
  EXPECT_EQ(seen.count("orvanta-trace: invoke t_echo"), 2);
  EXPECT_EQ(seen.count("orvanta-trace: reply t_order ok=1"), 1);
  EXPECT_EQ(seen.count("orvanta-trace: refused command t_forbidden"), 1);
  EXPECT_EQ(seen.count("orvanta-trace: refused window minimize"), 1);
  std::lock_guard lock(seen.mutex);
  for (const auto& line : seen.trace) {
    EXPECT_EQ(line.find("中文"), std::string::npos) << line;
    EXPECT_EQ(line.find("quoted"), std::string::npos) << line;
  }
}

// Steps run one after another on the main loop; each is polled every 10 ms until it returns true.
class Sequence {
 public:
  using Step = std::function<bool()>;
  Sequence(std::vector<Step> steps, std::function<void()> done)
      : steps_(std::move(steps)), done_(std::move(done)) {}
  // Starts the sequence; it deletes itself when done.
  static void start(std::vector<Step> steps, std::function<void()> done) {
    g_timeout_add(10, tick, new Sequence(std::move(steps), std::move(done)));
  }

 private:
  static gboolean tick(gpointer p) {
    auto* s = static_cast<Sequence*>(p);
    while (s->next_ < s->steps_.size() && s->steps_[s->next_]()) ++s->next_;
    if (s->next_ < s->steps_.size()) return G_SOURCE_CONTINUE;
    s->done_();
    delete s;
    return G_SOURCE_REMOVE;
  }

  std::vector<Step> steps_;
  std::function<void()> done_;
  std::size_t next_ = 0;
};

// Each discovered test runs in a process of its own, so this one can point GTK at a display that
// does not exist; run together with the others GTK is already up and the case is skipped.
TEST(GtkShellStart, WithoutADisplayRunFails) {
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK is already initialised in this process";
  setenv("DISPLAY", ":31999", 1);
  unsetenv("WAYLAND_DISPLAY");
  bool invoked = false;
  GtkShell shell;
  AppContext context;
  auto ran = shell.run(context, nullptr, [&](std::shared_ptr<AppHandle>) { invoked = true; });
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "cannot open display");
  EXPECT_FALSE(invoked);
}

// The frameless window is resized from its edges and moved from the page's title bar, and the page
// hears about the new size.
TEST_F(GtkShellWindow, EdgesResizeAndTitleBarDrags) {
  serve(test::kDragIndexHtml, test::kDragScript);
  std::optional<Value> report;
  bool timed_out = false;
  guint watchdog_id = 0;
  const std::string title = context_.window.title;
  bool drag_started = false;

  InvokeHandler invoke = [&](std::string_view command, Payload payload, Responder respond) {
    GtkWindow* w = find_window(title);
    if (!w) {
      respond(Reply{false, "\"no window\""});
      return true;
    }
    const std::string xid = window_xid(title);
    auto size = [w] {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return std::pair{width, height};
    };
    auto origin = [w] {
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &x, &y);
      return std::pair{x, y};
    };
    auto xdo = [](std::vector<std::string> argv) {
      return [argv] {
        run_xdotool(argv);
        return true;
      };
    };
    if (command == "t_resize") {
      // Press on the bottom-right corner band, move up and left, release. The press starts the
      // resize at once; the pointer is nudged at the target until the size has followed.
      const auto start = size();
      const std::pair target{start.first - 100, start.second - 50};
      Sequence::start(
          {xdo({"mousemove", "--window", xid, std::to_string(start.first - 2),
                std::to_string(start.second - 2), "mousedown", "1"}),
           [=] {
             run_xdotool({"mousemove", "--window", xid, std::to_string(target.first - 2),
                          std::to_string(target.second - 2), "mousemove_relative", "1", "1",
                          "mousemove_relative", "--", "-1", "-1"});
             return size() == target;
           },
           xdo({"mouseup", "1"})},
          [respond, size] {
            auto [width, height] = size();
            respond(Reply{true, "[" + std::to_string(width) + "," + std::to_string(height) + "]"});
          });
    } else if (command == "t_drag") {
      // Press on the page's title bar; once the page has asked the shell to start the move, move
      // the pointer and release: the window follows the pointer.
      const auto start = origin();
      const std::pair target{start.first + 40, start.second + 30};
      drag_started = false;
      Sequence::start(
          {xdo({"mousemove", "--window", xid, "300", "20", "mousedown", "1"}),
           [&drag_started] { return drag_started; },
           [=] {
             run_xdotool({"mousemove", std::to_string(target.first + 300),
                          std::to_string(target.second + 20), "mousemove_relative", "1", "1",
                          "mousemove_relative", "--", "-1", "-1"});
             return origin() == target;
           },
           xdo({"mouseup", "1"})},
          [respond, origin, start] {
            auto [x, y] = origin();
            respond(Reply{true, "[" + std::to_string(x - start.first) + "," +
                                    std::to_string(y - start.second) + "]"});
          });
    } else if (command == "t_drag_started") {
      drag_started = true;
      respond(Reply{true, "null"});
    } else if (command == "t_report") {
      report = json::parse(std::get<JsonPayload>(payload).json);
      respond(Reply{true, "null"});
    } else {
      return false;
    }
    return true;
  };
  context_.policy.commands = {"t_resize", "t_drag", "t_drag_started", "t_report"};

  GtkShell shell;
  auto ran = shell.run(context_, invoke, [&](std::shared_ptr<AppHandle>) {
    watchdog_id = watchdog(30, &timed_out);
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  if (!timed_out) g_source_remove(watchdog_id);
  ASSERT_FALSE(timed_out) << "the page did not close the window within 30 s";
  ASSERT_TRUE(report);
  const Value& r = *report;

  EXPECT_EQ(r["before"], json::parse("[1080,680]").value());
  EXPECT_EQ(r["drag"], json::parse("[40,30]").value());
  EXPECT_EQ(r["resize"], json::parse("[980,630]").value());
  EXPECT_EQ(r["after"], json::parse("[980,630]").value());
  // The resize was announced before the command's reply, and says the window is not maximised.
  EXPECT_GE(r["resizedAtReply"], 1);
  ASSERT_TRUE(r["resized"].is_array());
  ASSERT_FALSE(r["resized"].empty());
  EXPECT_EQ(r["resized"].back(), json::parse(R"({"maximized":false})").value());
}

}  // namespace
}  // namespace orv::platform
