// One REST call against devgw: what is sent, and what becomes of every way the exchange can fail.

#include <gtest/gtest.h>

#include <condition_variable>

#include "gateway/rest.hpp"
#include "gateway_rest/rest_test_support.hpp"
#include "json/json.hpp"

namespace orv::gateway {
namespace {

using namespace std::chrono_literals;
using test::run_task;

// Each test gets a fresh devgw server and a TestGateway aimed at it; scripted replies go to
// /v1/call.
class RestCall : public ::testing::Test {
 protected:
  void SetUp() override {
    server = test::start_devgw();
    ASSERT_TRUE(server);
    // gw is optional because its endpoint needs the server's base URL, known only after start.
    gw.emplace(test::endpoint_at(server->base_url()));
  }
  // The reply is copied into the handler, so the caller's object may go away before the request
  // arrives.
  void script(const std::string& method, const devgw::Response& reply) {
    server->route(method, "/v1/call", [reply](const devgw::Request&) { return reply; });
  }
  GwResult get(std::uint64_t timeout_s = 15) {
    return run_task(gateway_get_json(gw->context(), "/v1/call", timeout_s));
  }

  std::unique_ptr<devgw::Server> server;
  std::optional<test::TestGateway> gw;
};

// The calls run one after another, so journal entry i matches methods[i].
TEST_F(RestCall, SendsMethodBodyAndTokenAsBuilt) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    script(method, devgw::Response::json(200, R"({"ok":true})"));
  }
  gw->store.replace(AuthSession{"secret-token", nullptr});
  // Keys given as b then a come out sorted in the sent body, and the non-ASCII text is expected
  // raw rather than escaped.
  const json::Value body{{"b", 1.5}, {"a", "文"}};

  const auto& ctx = gw->context();
  EXPECT_TRUE(run_task(gateway_get_json(ctx, "/v1/call", 15)).ok());
  EXPECT_TRUE(run_task(gateway_post_json(ctx, "/v1/call", body, 15)).ok());
  EXPECT_TRUE(run_task(gateway_put_json(ctx, "/v1/call", body, 15)).ok());
  EXPECT_TRUE(run_task(gateway_request_json(ctx, HttpMethod::patch, "/v1/call", body, 15)).ok());
  EXPECT_TRUE(run_task(gateway_request_json(ctx, HttpMethod::del, "/v1/call", std::nullopt, 15)).ok());

  const auto journal = server->journal();
  ASSERT_EQ(journal.size(), 5u);
  const std::vector<std::string> methods{"GET", "POST", "PUT", "PATCH", "DELETE"};
  for (std::size_t i = 0; i < journal.size(); ++i) {
    SCOPED_TRACE(methods[i]);
    const auto& r = journal[i];
    EXPECT_EQ(r.method, methods[i]);
    EXPECT_EQ(r.path, "/v1/call");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-token");
    // Only POST, PUT and PATCH (indices 1 to 3) carry a body and content-type; GET and the DELETE
    // with a nullopt body send neither.
    const bool with_body = i >= 1 && i <= 3;
    EXPECT_EQ(r.body, with_body ? R"({"a":"文","b":1.5})" : "");
    EXPECT_EQ(r.headers.contains("content-type"), with_body);
    if (with_body) {
      EXPECT_EQ(r.headers.at("content-type"), "application/json");
    }
    EXPECT_FALSE(r.headers.contains("expect"));
  }
}

TEST_F(RestCall, WithoutLoginNoAuthorizationHeader) {
  script("GET", devgw::Response::json(200, "{}"));
  ASSERT_TRUE(get().ok());
  ASSERT_EQ(server->journal().size(), 1u);
  EXPECT_FALSE(server->journal()[0].headers.contains("authorization"));
}

TEST_F(RestCall, RefusedPortIsUnreachable) {
  // refused_port closes its listener before returning, so the connect is refused.
  const std::string base = "http://127.0.0.1:" + std::to_string(test::refused_port());
  test::TestGateway down(test::endpoint_at(base));
  GwResult r = run_task(gateway_get_json(down.context(), "/v1/call", 15));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "unreachable");
  EXPECT_EQ(r.error().reason,
            "连不上网关 " + base + "/v1/call。先启动网关：uv run uvicorn server.main:app，再回到这里重试。");
  EXPECT_EQ(r.error().status, 0);
  // rfind at position 0 is a prefix test: the JSON starts with code, then reason.
  EXPECT_EQ(to_json(r.error()).rfind(R"({"code":"unreachable","reason":")", 0), 0u);
}

// The body is cut after 10 of 1000 bytes; a failed body read is bad_body with status 0, not
// no_route, although the reason names the 404.
TEST_F(RestCall, BodyCutAfterHeadersIsBadBody) {
  devgw::Response reply = devgw::Response::json(404, std::string(1000, ' '));
  reply.cut_body_after = 10;
  script("GET", reply);
  GwResult r = get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "bad_body");
  EXPECT_EQ(r.error().reason, "读不到网关的响应体（HTTP 404）。");
  EXPECT_EQ(r.error().status, 0);
}

// A connection closed before any reply counts as unreachable, like a refused connect.
TEST_F(RestCall, ConnectionClosedWithoutReplyIsUnreachable) {
  devgw::Response reply;
  reply.close_without_reply = true;
  script("GET", reply);
  GwResult r = get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "unreachable");
}

// A failed endpoint or TLS result becomes the call's error with status 0 and nothing is sent; the
// TLS failure gets code tls_config, and rest_base_url reports the same.
TEST_F(RestCall, ConfigurationErrorsFailBeforeSending) {
  test::TestGateway bad_url(err(GatewayConfigError{"网关地址缺主机名（GW_URL）。", "bad_gateway_url"}));
  GwResult a = run_task(gateway_get_json(bad_url.context(), "/v1/call", 15));
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().code, "bad_gateway_url");
  EXPECT_EQ(a.error().reason, "网关地址缺主机名（GW_URL）。");
  EXPECT_EQ(a.error().status, 0);

  test::TestGateway bad_tls(test::endpoint_at(server->base_url()), err(std::string("TLS 配置失败：x")));
  GwResult b = run_task(gateway_get_json(bad_tls.context(), "/v1/call", 15));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, "tls_config");
  EXPECT_EQ(b.error().reason, "TLS 配置失败：x");
  EXPECT_EQ(b.error().status, 0);
  EXPECT_EQ(rest_base_url(bad_tls.context()).error().code, "tls_config");

  EXPECT_TRUE(server->journal().empty());
}

TEST_F(RestCall, RemoteGatewayRefusesPlainHttp) {
  // Only a loopback gateway may be plain HTTP; the client itself holds that line.
  script("GET", devgw::Response::json(200, "{}"));
  // Same server, but marked non-loopback with an http base, so the client refuses before any
  // request reaches it.
  test::TestGateway remote(test::endpoint_at(server->base_url(), /*loopback=*/false));
  GwResult r = run_task(gateway_get_json(remote.context(), "/v1/call", 15));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "unreachable");
  EXPECT_TRUE(server->journal().empty());
}

TEST(TransportErrorText, TimeoutNamesTheCallsSeconds) {
  TransportError e;
  e.kind = TransportErrorKind::timeout;
  // The seconds in the reason come from the timeout argument, here 120.
  EXPECT_EQ(map_transport_error(e, "https://gw/v1/x", 120).reason, "等了 120s 网关没有回应。确认网关没有卡住后重试。");
}

// Streams: chunks in order, and a stop from the caller.
struct StreamLog {
  // Guards every field, since the handlers and the waiting test may run on different threads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> chunks;
  std::optional<std::uint16_t> status;
  std::optional<HttpOutcome> done;

  // on_headers does not notify; the waits below check only chunks and done, which are set with a
  // notify.
  StreamHandlers handlers() {
    StreamHandlers h;
    h.on_headers = [this](std::uint16_t s) {
      std::lock_guard lock(mutex);
      status = s;
    };
    h.on_data = [this](std::string_view c) {
      std::lock_guard lock(mutex);
      chunks.emplace_back(c);
      changed.notify_all();
      return true;
    };
    h.on_done = [this](HttpOutcome o) {
      std::lock_guard lock(mutex);
      done = std::move(o);
      changed.notify_all();
    };
    return h;
  }
  // Waits up to 20 s for pred under the lock; false means the wait timed out, which the callers'
  // ASSERTs turn into a failure.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return pred(*this); });
  }
};

HttpRequest stream_request(const devgw::Server& server) {
  HttpRequest r;
  r.url = server.base_url() + "/v1/stream";
  // 30 s is longer than the 50 ms gaps between chunks; the stop tests end exchanges before their
  // 20 s chunk.
  r.timeout = 30s;
  return r;
}

// Only the concatenation is compared, since the client's chunk boundaries need not match the
// server's.
TEST_F(RestCall, StreamDeliversChunksInOrder) {
  devgw::Response reply;
  reply.chunks = {{0ms, "{\"n\":1}\n"}, {50ms, "{\"n\":2}\n"}, {50ms, "{\"n\":3}\n"}};
  server->route("GET", "/v1/stream", [reply](const devgw::Request&) { return reply; });
  StreamLog log;
  gw->context().client->start(stream_request(*server), log.handlers());
  ASSERT_TRUE(log.wait([](StreamLog& l) { return l.done.has_value(); }));
  ASSERT_TRUE(log.done->ok());
  EXPECT_EQ(log.status, 200);
  std::string all;
  for (const auto& c : log.chunks) all += c;
  EXPECT_EQ(all, "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
}

// The second chunk is 20 s away, so a cancel after the first chunk must end the exchange as
// cancelled, with reply_started true and no further chunk.
TEST_F(RestCall, StreamStopsOnCancel) {
  devgw::Response reply;
  reply.chunks = {{0ms, "first\n"}, {20s, "never\n"}};
  server->route("GET", "/v1/stream", [reply](const devgw::Request&) { return reply; });
  StreamLog log;
  HttpClient& client = *gw->context().client;
  const std::uint64_t id = client.start(stream_request(*server), log.handlers());
  ASSERT_TRUE(log.wait([](StreamLog& l) { return !l.chunks.empty(); }));
  client.cancel(id);
  ASSERT_TRUE(log.wait([](StreamLog& l) { return l.done.has_value(); }));
  ASSERT_FALSE(log.done->ok());
  EXPECT_EQ(log.done->error().kind, TransportErrorKind::cancelled);
  EXPECT_TRUE(log.done->error().reply_started);
  EXPECT_EQ(log.chunks, std::vector<std::string>{"first\n"});
}

// done is checked right after reset without waiting, so destroying the client must have delivered
// on_done, as cancelled, before reset returns.
TEST_F(RestCall, ClosingTheClientEndsRunningExchanges) {
  devgw::Response reply;
  reply.chunks = {{0ms, "first\n"}, {20s, "never\n"}};
  server->route("GET", "/v1/stream", [reply](const devgw::Request&) { return reply; });
  StreamLog log;
  auto client = std::make_unique<HttpClient>(HttpClientSettings{nullptr, false, std::nullopt, std::nullopt});
  client->start(stream_request(*server), log.handlers());
  ASSERT_TRUE(log.wait([](StreamLog& l) { return !l.chunks.empty(); }));
  client.reset();
  ASSERT_TRUE(log.done.has_value());
  EXPECT_EQ(log.done->error().kind, TransportErrorKind::cancelled);
}

}  // namespace
}  // namespace orv::gateway
