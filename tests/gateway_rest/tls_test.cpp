// The TLS trust: the CA file's cases, and connections to devgw over TLS with a private CA, directly
// and through a CONNECT proxy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "evidence/temp_dir.hpp"
#include "gateway/rest.hpp"
#include "gateway/tls_config.hpp"
#include "gateway_rest/rest_test_support.hpp"

namespace orv::gateway {
namespace {

using test::run_task;

// Builds a TLS client config from an environment that holds only GW_TLS_CA_FILE, set to `value` as
// given, so each case sees just that one variable.
TlsConfigResult build_with(const std::string& value) {
  platform::MapEnv env;
  env.set("GW_TLS_CA_FILE", value);
  return TlsClientConfig::build(env);
}

// Each test gets a freshly generated test PKI (a CA and a leaf signed by it) and its own temp
// directory for CA files; SetUp stops the test if PKI generation fails.
class CaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = devgw::make_test_pki();
    ASSERT_TRUE(made.ok()) << made.error();
    // Tests that need a different leaf reassign `pki` before starting a server, and later calls to
    // trust_ca then pick up that new CA.
    pki = std::move(made).value();
  }
  // The ofstream is a temporary, so the file is flushed and closed before the path is returned;
  // writing the same name again overwrites the earlier file.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  test::TempDir dir;
  devgw::TestPki pki;
};

// An empty environment and a value of only spaces and tabs both build without error and add no
// roots, so a blank value acts as unset rather than as a path to open.
TEST_F(CaFile, UnsetOrBlankMeansNoExtraRoots) {
  auto unset = TlsClientConfig::build(platform::MapEnv{});
  ASSERT_TRUE(unset.ok());
  EXPECT_EQ(unset.value()->extra_root_count(), 0u);
  auto blank = build_with(" \t ");
  ASSERT_TRUE(blank.ok()) << blank.error();
  EXPECT_EQ(blank.value()->extra_root_count(), 0u);
}

TEST_F(CaFile, CertificateBlocksAreTakenAndOtherBlocksSkipped) {
  // The file starts with a private-key block and then holds the CA certificate; only the
  // certificate counts, so exactly one root is added.
  const std::string path = write("ca.pem", pki.leaf.key_pem + pki.ca_pem);
  auto config = build_with(path);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value()->extra_root_count(), 1u);
  // The path is trimmed for opening.
  auto padded = build_with("  " + path + "\n");
  ASSERT_TRUE(padded.ok()) << padded.error();
  EXPECT_EQ(padded.value()->extra_root_count(), 1u);
}

// Each way GW_TLS_CA_FILE can be wrong must give its own message, and the message shows the value
// as set, not as trimmed.
TEST_F(CaFile, EachFaultHasItsOwnText) {
  const std::string missing = (dir.path() / "missing.pem").string();
  const std::string key_only = write("key.pem", pki.leaf.key_pem);
  const std::string empty = write("empty.pem", "");
  std::string broken_pem = pki.ca_pem;
  // Halving the CA text cuts the base64 body, so the BEGIN line is kept but the END line is lost.
  broken_pem.resize(broken_pem.size() / 2);  // a BEGIN line without its END line
  const std::string broken = write("broken.pem", broken_pem);
  // The block has valid PEM framing but its body is no certificate, so reading succeeds and the
  // failure comes later, from setting up the verifier.
  const std::string bad_der = write("der.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");

  // `text` is the whole message, or (partial) its start before the library's own description.
  struct Case {
    std::string value;
    std::string text;
    bool partial;
  };
  // In the second case the leading space is opened as trimmed yet still quoted in the message. A
  // directory fails at PEM reading with the OS error text, and the two partial cases only fix the
  // start, because the TLS library's description follows it.
  const std::vector<Case> cases{
      {missing, "读不了 GW_TLS_CA_FILE（" + missing + "）：No such file or directory", false},
      {" " + missing, "读不了 GW_TLS_CA_FILE（ " + missing + "）：No such file or directory", false},
      {key_only, "GW_TLS_CA_FILE（" + key_only + "）里一张证书都没有。", false},
      {empty, "GW_TLS_CA_FILE（" + empty + "）里一张证书都没有。", false},
      {broken, "GW_TLS_CA_FILE（" + broken + "）不是合法的 PEM 证书：", true},
      {dir.path().string(), "GW_TLS_CA_FILE（" + dir.path().string() + "）不是合法的 PEM 证书：Is a directory", false},
      {bad_der, "证书验证器初始化失败：", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto config = build_with(c.value);
    ASSERT_FALSE(config.ok());
    if (c.partial) {
      // rfind(text, 0) == 0 is a starts-with test; the size check then makes sure a description
      // actually follows the fixed prefix.
      EXPECT_EQ(config.error().rfind(c.text, 0), 0u) << config.error();
      EXPECT_GT(config.error().size(), c.text.size()) << "no description after the template";
    } else {
      EXPECT_EQ(config.error(), c.text);
    }
  }
}

// A devgw over TLS and a gateway context that trusts (or not) its private CA.
class TlsGateway : public CaFile {
 protected:
  // Starts a devgw that serves TLS with the given leaf and adds one route, GET /v1/ok, which
  // answers {"ok":1}; a failed start returns null, so every caller asserts on the result.
  std::unique_ptr<devgw::Server> serve(const devgw::TestPki& with) {
    devgw::ServerOptions options;
    options.tls = with.leaf;
    auto server = test::start_devgw(options);
    if (server) {
      server->route("GET", "/v1/ok", [](const devgw::Request&) { return devgw::Response::json(200, R"({"ok":1})"); });
    }
    return server;
  }
  // Writes the fixture's current CA to ca.pem when called, so it trusts whatever `pki` holds at
  // that moment, including a reassigned one.
  TlsConfigResult trust_ca() { return build_with(write("ca.pem", pki.ca_pem)); }
  // Builds a test gateway for `base` with the given TLS config and environment, then runs one GET
  // /v1/ok to completion; `loopback` marks the endpoint as local or remote, which decides whether
  // a proxy may be used.
  GwResult call(const std::string& base, TlsConfigResult tls, const platform::Env& env = platform::MapEnv{},
                bool loopback = true) {
    test::TestGateway gw(test::endpoint_at(base, loopback), std::move(tls), env);
    return run_task(gateway_get_json(gw.context(), "/v1/ok", 15));
  }
  // A TLS failure must carry code tls_failed and status 0, since no HTTP response exists. Its
  // reason starts with the given sentence and later names the URL, followed by the sentence saying
  // the connection was refused and will not be retried in plaintext.
  static void expect_tls_failed(const GwResult& r, const std::string& sentence_prefix, const std::string& url) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "tls_failed");
    EXPECT_EQ(r.error().status, 0);
    EXPECT_EQ(r.error().reason.rfind(sentence_prefix, 0), 0u) << r.error().reason;
    EXPECT_NE(r.error().reason.find("）：" + url + "。连接已拒绝，不会改用明文重试。"), std::string::npos)
        << r.error().reason;
  }
};

// The same server is called twice: first trusting the private CA, then with system roots only; a
// journal of one entry shows the untrusted request never got past the handshake.
TEST_F(TlsGateway, PrivateCaAcceptedOnlyWhenConfigured) {
  auto server = serve(pki);
  ASSERT_TRUE(server);
  const std::string base = server->base_url();

  GwResult trusted = call(base, trust_ca());
  ASSERT_TRUE(trusted.ok()) << trusted.error().reason;
  EXPECT_EQ(trusted.value(), json::Value({{"ok", 1}}));

  GwResult untrusted = call(base, test::system_roots_only());
  expect_tls_failed(untrusted, "网关的证书不被信任（unable to get local issuer certificate）", base + "/v1/ok");
  EXPECT_EQ(server->journal().size(), 1u);
}

TEST_F(TlsGateway, WrongHostNameIsRejected) {
  devgw::LeafOptions options;
  // The leaf names only other.test and no IP address, so neither localhost nor the server's
  // numeric base URL can match it.
  options.dns_names = {"other.test"};
  options.ip_addresses = {};
  auto made = devgw::make_test_pki(options);
  ASSERT_TRUE(made.ok()) << made.error();
  pki = std::move(made).value();
  auto server = serve(pki);
  ASSERT_TRUE(server);

  // By name the check reports a hostname mismatch; base_url() is expected to be numeric, which
  // gives the IP-address variant. The empty journal shows neither request reached the handler.
  const std::string by_name = "https://localhost:" + std::to_string(server->port());
  expect_tls_failed(call(by_name, trust_ca()), "网关的证书不被信任（hostname mismatch）", by_name + "/v1/ok");
  const std::string by_ip = server->base_url();
  expect_tls_failed(call(by_ip, trust_ca()), "网关的证书不被信任（IP address mismatch）", by_ip + "/v1/ok");
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(TlsGateway, ExpiredLeafIsRejected) {
  devgw::LeafOptions options;
  // The chain is trusted and the names match, so only the leaf's validity period can fail.
  options.expired = true;
  auto made = devgw::make_test_pki(options);
  ASSERT_TRUE(made.ok()) << made.error();
  pki = std::move(made).value();
  auto server = serve(pki);
  ASSERT_TRUE(server);
  expect_tls_failed(call(server->base_url(), trust_ca()), "网关的证书不被信任（certificate has expired）",
                    server->base_url() + "/v1/ok");
}

// A devgw started with default options speaks plaintext, so an https URL to its port fails in the
// handshake itself; only the sentence start is fixed, because the library's detail follows.
TEST_F(TlsGateway, PlaintextPortBehindHttpsUrlFailsTheHandshake) {
  auto server = test::start_devgw();
  ASSERT_TRUE(server);
  const std::string base = "https://127.0.0.1:" + std::to_string(server->port());
  expect_tls_failed(call(base, trust_ca()), "与网关的 TLS 握手失败（", base + "/v1/ok");
}

// The leaf is issued for gw.test, and loopback=false makes the endpoint count as remote, so the
// HTTPS_PROXY setting applies. Success means the tunnelled handshake verified the name gw.test.
TEST_F(TlsGateway, RemoteGatewayGoesThroughTheProxy) {
  devgw::LeafOptions options;
  options.dns_names = {"gw.test"};
  auto made = devgw::make_test_pki(options);
  ASSERT_TRUE(made.ok()) << made.error();
  pki = std::move(made).value();
  auto server = serve(pki);
  ASSERT_TRUE(server);
  auto proxy = devgw::ConnectProxy::start();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  platform::MapEnv env;
  env.set("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.value()->port()));

  const std::string target = "gw.test:" + std::to_string(server->port());
  GwResult r = call("https://" + target, trust_ca(), env, /*loopback=*/false);
  ASSERT_TRUE(r.ok()) << r.error().reason;
  // The proxy recorded exactly one CONNECT target, the gateway's host:port, and the Host header
  // the server received is that same name, not the proxy's address.
  EXPECT_EQ(proxy.value()->targets(), std::vector<std::string>{target});
  ASSERT_EQ(server->journal().size(), 1u);
  EXPECT_EQ(server->journal()[0].headers.at("host"), target);
}

TEST_F(TlsGateway, LoopbackGatewayNeverUsesTheProxy) {
  auto server = serve(pki);
  ASSERT_TRUE(server);
  auto proxy = devgw::ConnectProxy::start();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.value()->port());
  platform::MapEnv env;
  // All four proxy variables point at a running proxy, so an empty target list can only mean the
  // loopback endpoint bypassed them.
  for (const char* var : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "http_proxy"}) env.set(var, proxy_url);

  GwResult r = call(server->base_url(), trust_ca(), env, /*loopback=*/true);
  ASSERT_TRUE(r.ok()) << r.error().reason;
  EXPECT_TRUE(proxy.value()->targets().empty());
  EXPECT_EQ(server->journal().size(), 1u);
}

// The same configuration on a context of our own, as a TLS stream other than curl uses it: the
// handshake's verification result ("ok" when accepted).
std::string handshake(const TlsClientConfig& config, std::uint16_t port, const std::string& host) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr || !config.configure_context(ctx).ok()) return "context refused";
  SSL* ssl = SSL_new(ctx);
  BIO* bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
  std::string result = "no connection";
  if (ssl != nullptr && bio != nullptr && BIO_do_connect(bio) == 1 && TlsClientConfig::configure_connection(ssl, host)) {
    // SSL_set_bio hands the BIO to the SSL object, and clearing the local pointer keeps the
    // BIO_free_all below from freeing it a second time.
    SSL_set_bio(ssl, bio, bio);
    bio = nullptr;
    const int rc = SSL_connect(ssl);
    const long verify = SSL_get_verify_result(ssl);
    // A failed handshake is reported as the text for the stored verify result, which is the same
    // wording the gateway tests expect, such as "hostname mismatch".
    result = rc == 1 ? "ok" : X509_verify_cert_error_string(verify);
    if (rc == 1) SSL_shutdown(ssl);
  }
  if (bio != nullptr) BIO_free_all(bio);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return result;
}

// The default leaf must cover both localhost and 127.0.0.1. The checks are the same as on the curl
// path: a trusted CA passes, a wrong name fails, and system roots alone fail with a missing local
// issuer.
TEST_F(TlsGateway, OwnContextsVerifyTheSameWay) {
  auto server = serve(pki);
  ASSERT_TRUE(server);
  auto trusted = trust_ca();
  ASSERT_TRUE(trusted.ok()) << trusted.error();
  auto untrusted = test::system_roots_only();
  ASSERT_TRUE(untrusted.ok()) << untrusted.error();

  EXPECT_EQ(handshake(*trusted.value(), server->port(), "localhost"), "ok");
  EXPECT_EQ(handshake(*trusted.value(), server->port(), "127.0.0.1"), "ok");
  EXPECT_EQ(handshake(*trusted.value(), server->port(), "other.test"), "hostname mismatch");
  EXPECT_EQ(handshake(*untrusted.value(), server->port(), "localhost"), "unable to get local issuer certificate");
}

}  // namespace
}  // namespace orv::gateway
