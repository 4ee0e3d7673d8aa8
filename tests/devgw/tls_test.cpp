// HTTPS with the per-run private CA, checked by a verifying OpenSSL client.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "devgw/devgw.hpp"
#include "devgw/raw_conn.hpp"
#include "devgw/tls_client.hpp"

namespace orv::devgw {
namespace {

using test::RawConn;
using test::tls_exchange;
using test::TlsClientOptions;

// Starts a TLS server on an ephemeral loopback port with one route. It returns null on a failed
// start so callers can ASSERT on the pointer.
std::unique_ptr<Server> start_tls(const TlsIdentity& identity) {
  auto server = Server::start({.tls = identity, .bind = "127.0.0.1", .port = 0});
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  if (!server) return nullptr;
  (*server)->route("GET", "/hello", [](const Request&) { return Response::json(200, R"({"tls":true})"); });
  return std::move(server).value();
}

// Connection: close makes the server close after replying, which ends tls_exchange's read loop
// instead of waiting out its 10 s timeout.
const std::string kRequest = "GET /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

TEST(DevgwTls, VerifyingClientWithTheCaGetsTheReply) {
  auto pki = make_test_pki();
  ASSERT_TRUE(pki.ok()) << pki.error();
  auto server = start_tls(pki->leaf);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->base_url(), "https://127.0.0.1:" + std::to_string(server->port()));

  struct Case {
    const char* host;
    int version;
    const char* protocol;
  };
  for (const Case c : {Case{"localhost", TLS1_3_VERSION, "TLSv1.3"}, Case{"localhost", TLS1_2_VERSION, "TLSv1.2"},
                       Case{"127.0.0.1", 0, "TLSv1.3"}}) {
    SCOPED_TRACE(std::string(c.host) + " " + c.protocol);
    RawConn conn(server->port());
    auto out = tls_exchange(conn.fd(), {.ca_pem = pki->ca_pem, .host = c.host, .version = c.version}, kRequest);
    ASSERT_TRUE(out.handshake_ok) << out.error << " verify " << out.verify_result;
    EXPECT_EQ(out.verify_result, X509_V_OK);
    EXPECT_EQ(out.protocol, c.protocol);
    EXPECT_EQ(out.reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out.reply;
    EXPECT_NE(out.reply.find(R"({"tls":true})"), std::string::npos);
  }
  // Each of the three exchanges must have been journaled once.
  EXPECT_EQ(server->journal().size(), 3u);
}

TEST(DevgwTls, ClientRefusesTheServerWhenTrustOrNameOrDateIsWrong) {
  auto good = make_test_pki();
  // The named leaf carries only gw.test and no address; the expired leaf's end date has passed.
  auto named = make_test_pki({.dns_names = {"gw.test"}, .ip_addresses = {}});
  auto expired = make_test_pki({.dns_names = {"localhost"}, .ip_addresses = {"127.0.0.1"}, .expired = true});
  ASSERT_TRUE(good.ok() && named.ok() && expired.ok());

  struct Case {
    const char* what;
    const TestPki& pki;
    std::optional<std::string> ca;
    const char* host;
    long verify_result;
  };
  // Each case fails for one reason, and the client must report that exact verify error. With no CA
  // the trust store is empty, so the issuer cannot be found.
  const Case cases[] = {
      {"no CA", *good, std::nullopt, "localhost", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"another CA", *good, named->ca_pem, "localhost", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"name not on the leaf", *named, named->ca_pem, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
      {"address not on the leaf", *named, named->ca_pem, "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"expired leaf", *expired, expired->ca_pem, "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = start_tls(c.pki.leaf);
    ASSERT_TRUE(server);
    RawConn conn(server->port());
    auto out = tls_exchange(conn.fd(), {.ca_pem = c.ca, .host = c.host, .version = 0}, kRequest);
    EXPECT_FALSE(out.handshake_ok);
    EXPECT_EQ(out.verify_result, c.verify_result);
    EXPECT_EQ(out.reply, "");
    // A failed handshake lets no HTTP request through, so nothing may be journaled.
    EXPECT_EQ(server->journal().size(), 0u);
  }
  // The name the leaf does carry is accepted.
  auto server = start_tls(named->leaf);
  RawConn conn(server->port());
  // Control case: the right CA with the name the leaf does carry must pass the same checks.
  EXPECT_TRUE(tls_exchange(conn.fd(), {.ca_pem = named->ca_pem, .host = "gw.test", .version = 0}, kRequest).handshake_ok);
}

TEST(DevgwTls, PlainHttpToTheTlsPortGetsNoHttpReply) {
  auto pki = make_test_pki();
  ASSERT_TRUE(pki.ok());
  auto server = start_tls(pki->leaf);
  RawConn conn(server->port());
  // Plain bytes sent to the TLS port must end in a close with no HTTP response and no journal
  // entry.
  ASSERT_TRUE(conn.send(kRequest));
  auto rest = conn.read_to_eof();
  EXPECT_TRUE(rest.eof);
  EXPECT_EQ(rest.data.find("HTTP/1.1"), std::string::npos);
  EXPECT_EQ(server->journal().size(), 0u);
}

TEST(DevgwTls, BadIdentityIsAStartError) {
  auto pki = make_test_pki();
  auto other = make_test_pki();
  ASSERT_TRUE(pki.ok() && other.ok());
  // A chain that is not PEM must fail the start with an error that begins with "TLS certificate
  // chain: ".
  auto garbage = Server::start({.tls = TlsIdentity{"not a certificate", pki->leaf.key_pem}, .bind = "127.0.0.1", .port = 0});
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().rfind("TLS certificate chain: ", 0), 0u) << garbage.error();
  auto mismatched =
      Server::start({.tls = TlsIdentity{pki->leaf.cert_chain_pem, other->leaf.key_pem}, .bind = "127.0.0.1", .port = 0});
  ASSERT_FALSE(mismatched.ok());
  EXPECT_NE(mismatched.error().find("private key"), std::string::npos) << mismatched.error();
}

}  // namespace
}  // namespace orv::devgw
