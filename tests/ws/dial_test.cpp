// The dial and the writer against devgw on loopback: Hello, login header, failures, TLS, order.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "devgw/devgw.hpp"
#include "gateway/auth_session_store.hpp"
#include "gateway/gateway_settings.hpp"
#include "gateway/tls_config.hpp"
#include "json/json.hpp"
#include "ws/ws_dial.hpp"
#include "ws/ws_writer.hpp"

namespace orv::ws {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Each case gets its own devgw server on loopback, a fresh session store and a two-thread pool on
// which the dial runs.
class DialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devgw::Server::start();
    ASSERT_TRUE(started.ok()) << started.error();
    gw_ = std::move(started).value();
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(gw_->port()) + "/v1/session"; }

  // The default TLS config is built from an empty environment; audio_uplink reads the member at
  // call time, so a case can change audio_uplink_ before dialing, and now_ms is a fixed clock
  // value.
  DialDeps deps(gateway::TlsConfigResult tls = gateway::TlsClientConfig::build(platform::MapEnv())) {
    DialDeps d;
    d.tls = std::move(tls);
    d.store = &store_;
    d.audio_uplink = [this] { return audio_uplink_; };
    d.now_ms = [] { return 1765870000123.5; };
    return d;
  }

  DialResult dial(DialRequest req, DialDeps d) {
    // ws_dial runs on a strand of the pool while the calling thread blocks on the future until the
    // dial finishes.
    auto strand = asio::any_io_executor(asio::make_strand(pool_.get_executor()));
    return asio::co_spawn(strand, ws_dial(strand, std::move(req), std::move(d)), asio::use_future).get();
  }

  DialRequest request(std::string mode = "text") {
    // The second HelloIds value is the interview id that shows up in the Hello.
    return DialRequest{url(), std::move(mode), false, HelloIds{std::nullopt, std::string("ab12")}};
  }

  std::unique_ptr<devgw::Server> gw_;
  gateway::AuthSessionStore store_;
  bool audio_uplink_ = true;
  // Declared last, so it is destroyed first among the members, before the store and the server.
  asio::thread_pool pool_{2};
};

// With no session in the store the result has no token and the upgrade has no authorization
// header; the Hello devgw received is byte-equal to the serialised r->hello, and with the audio
// uplink on its mode is "ws" although "text" was requested.
TEST_F(DialTest, SendsTheHelloDevgwAcceptsWithoutAuthorization) {
  auto r = dial(request(), deps());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->token);
  ASSERT_TRUE(gw_->wait_session([](const devgw::SessionJournal& j) { return !j.hellos.empty(); }, 5s));
  auto j = gw_->session_journal();
  EXPECT_TRUE(j.hellos[0].ok) << j.hellos[0].problem;
  EXPECT_EQ(j.hellos[0].raw, json::write(r->hello));
  EXPECT_EQ(r->hello["mode"], "ws");
  EXPECT_EQ(r->hello["interview_id"], "ab12");
  ASSERT_EQ(j.upgrades.size(), 1u);
  EXPECT_FALSE(j.upgrades[0].headers.contains("authorization"));
  EXPECT_EQ(j.upgrades[0].path, "/v1/session");
}

TEST_F(DialTest, LegacyTextHelloWhenTheAdapterFeedsTheWorker) {
  // With the uplink off the Hello keeps the requested "text" mode and carries an "asr" key.
  audio_uplink_ = false;
  auto r = dial(request(), deps());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(gw_->wait_session([](const devgw::SessionJournal& j) { return !j.hellos.empty(); }, 5s));
  auto j = gw_->session_journal();
  EXPECT_TRUE(j.hellos[0].ok) << j.hellos[0].problem;
  EXPECT_EQ(r->hello["mode"], "text");
  EXPECT_TRUE(r->hello.contains("asr"));
}

TEST_F(DialTest, BearerTokenOnlyInTheHeader) {
  // The stored token goes only into a Bearer authorization header, never into the request target,
  // and is returned in the result.
  store_.replace(gateway::AuthSession{"tok-123", nullptr});
  auto r = dial(request("local"), deps());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->token, std::optional<std::string>("tok-123"));
  auto j = gw_->session_journal();
  ASSERT_EQ(j.upgrades.size(), 1u);
  EXPECT_EQ(j.upgrades[0].headers.at("authorization"), "Bearer tok-123");
  EXPECT_EQ(j.upgrades[0].target.find("tok"), std::string::npos);
}

TEST_F(DialTest, TokenWithControlBytesIsRefusedBeforeConnecting) {
  // LF, CR and DEL each fail with the same fixed text before any connection; only the tab token
  // below reaches the server, so exactly one upgrade is journaled.
  for (const std::string token : {"a\nb", "a\rb", "a\x7f" "b"}) {
    store_.replace(gateway::AuthSession{token, nullptr});
    auto r = dial(request(), deps());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "凭据格式不对");
  }
  store_.replace(gateway::AuthSession{"a\tb", nullptr});  // a tab may go into a header
  EXPECT_TRUE(dial(request(), deps()).ok());
  EXPECT_EQ(gw_->session_journal().upgrades.size(), 1u);
}

TEST_F(DialTest, FailuresAreTexts) {
  // The planner gets the connection's index: the first attempt answers with an HTTP error, every
  // later one is refused.
  gw_->set_session_planner([](std::size_t n) {
    devgw::SessionPlan p;
    p.accept = n == 0 ? devgw::SessionPlan::Accept::http_error : devgw::SessionPlan::Accept::refuse;
    return p;
  });
  auto unauthorized = dial(request(), deps());
  ASSERT_FALSE(unauthorized.ok());
  // rfind at position 0 checks that the message starts with the fixed prefix holding the URL.
  EXPECT_EQ(unauthorized.error().rfind("连不上 " + url() + "：", 0), 0u) << unauthorized.error();
  EXPECT_NE(unauthorized.error().find("401"), std::string::npos) << unauthorized.error();
  auto refused = dial(request(), deps());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("连不上 " + url() + "：", 0), 0u) << refused.error();

  DialRequest bad = request();
  bad.url = "not a url";
  auto invalid = dial(bad, deps());
  ASSERT_FALSE(invalid.ok());
  // An unparseable URL reports the parser's own message unchanged.
  EXPECT_EQ(invalid.error(), gateway::parse_gateway_url(bad.url).error().message);

  // A failed TLS config is passed through verbatim as the dial error.
  auto no_tls = dial(request(), deps(err(std::string("GW_TLS_CA_FILE 坏了"))));
  ASSERT_FALSE(no_tls.ok());
  EXPECT_EQ(no_tls.error(), "GW_TLS_CA_FILE 坏了");
}

TEST_F(DialTest, StalledHandshakeEndsAtTheLimitOrAtAStop) {
  gw_->set_session_planner([](std::size_t) {
    devgw::SessionPlan p;
    p.accept = devgw::SessionPlan::Accept::stall;
    return p;
  });
  DialDeps d = deps();
  // The server never finishes the handshake, so the 300 ms limit ends the dial; the lower bound
  // allows 50 ms of timer slack.
  d.limit = 300ms;
  const auto t0 = std::chrono::steady_clock::now();
  auto timed_out = dial(request(), d);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().rfind("连不上 " + url() + "：", 0), 0u) << timed_out.error();
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  DialDeps s = deps();
  s.cancel = stop;
  std::thread stopper([&] {
    // The second upgrade belongs to this dial, the first came from the timed-out one; raising the
    // flag then must end the stalled handshake well under 3 s.
    gw_->wait_session([](const devgw::SessionJournal& j) { return j.upgrades.size() >= 2; }, 5s);
    stop->store(true);
  });
  const auto t1 = std::chrono::steady_clock::now();
  auto cancelled = dial(request(), s);
  stopper.join();
  EXPECT_FALSE(cancelled.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 3s);
}

TEST_F(DialTest, WriterKeepsOrderAndClosesWhenReleased) {
  auto r = dial(request("local"), deps());
  ASSERT_TRUE(r.ok()) << r.error();
  WriterSender sender = ws_writer_start(std::move(r->write));
  EXPECT_TRUE(sender.send(WsText{R"({"type":"pause"})"}));
  EXPECT_TRUE(sender.send(WsText{R"({"type":"resume"})"}));
  sender.reset();
  // Replacing the result drops the read half as well, and the connection closes once both halves
  // are released.
  r = DialResult(err(std::string("released")));  // the read half goes too
  ASSERT_TRUE(gw_->wait_session([](const devgw::SessionJournal& j) { return j.closed_connections == 1; }, 5s));
  auto j = gw_->session_journal();
  std::vector<std::string> texts;
  for (const auto& f : j.frames) {
    if (f.from_client) texts.push_back(f.text);
  }
  // The first client frame is the Hello from the dial; the two sends follow it in order.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], R"({"type":"pause"})");
  EXPECT_EQ(texts[2], R"({"type":"resume"})");
}

class TlsDialTest : public DialTest {
 protected:
  // Replaces the base setup: the server runs TLS with the generated leaf certificate on a loopback
  // port chosen at bind, and the CA goes to a temp file named with the process id so concurrent
  // test processes don't clash.
  void SetUp() override {
    auto pki = devgw::make_test_pki();
    ASSERT_TRUE(pki.ok()) << pki.error();
    pki_ = std::move(pki).value();
    auto started = devgw::Server::start({.tls = pki_.leaf, .bind = "127.0.0.1", .port = 0});
    ASSERT_TRUE(started.ok()) << started.error();
    gw_ = std::move(started).value();
    ca_path_ = std::filesystem::temp_directory_path() / ("orv-ws-ca-" + std::to_string(getpid()) + ".pem");
    std::ofstream(ca_path_) << pki_.ca_pem;
  }
  void TearDown() override { std::filesystem::remove(ca_path_); }

  std::string wss(const std::string& host) const {
    return "wss://" + host + ":" + std::to_string(gw_->port()) + "/v1/session";
  }

  devgw::TestPki pki_;
  std::filesystem::path ca_path_;
};

TEST_F(TlsDialTest, PrivateCaTrustedByNameAndAddress) {
  // Pointing GW_TLS_CA_FILE at the private CA lets both a host name and the IP address pass
  // verification; two Hellos show both sessions got through.
  auto tls = gateway::TlsClientConfig::build(platform::MapEnv({{"GW_TLS_CA_FILE", ca_path_.string()}}));
  ASSERT_TRUE(tls.ok()) << tls.error();
  for (const char* host : {"localhost", "127.0.0.1"}) {
    DialRequest req = request();
    req.url = wss(host);
    auto r = dial(req, deps(tls));
    EXPECT_TRUE(r.ok()) << host << ": " << (r.ok() ? "" : r.error());
  }
  EXPECT_TRUE(gw_->wait_session([](const devgw::SessionJournal& j) { return j.hellos.size() == 2; }, 5s));
}

TEST_F(TlsDialTest, UntrustedCertificateIsATlsFailure) {
  DialRequest req = request();
  req.url = wss("localhost");
  // Without the CA the handshake fails; the error names the URL and says plaintext is not retried,
  // and no upgrade is journaled since TLS fails first.
  auto r = dial(req, deps());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("：" + req.url + "。连接已拒绝，不会改用明文重试。"), std::string::npos) << r.error();
  EXPECT_TRUE(gw_->session_journal().upgrades.empty());
}

}  // namespace
}  // namespace orv::ws
