// The CONNECT proxy: tunnels to loopback whatever host is asked for, and says which.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devgw/devgw.hpp"
#include "devgw/raw_conn.hpp"
#include "devgw/tls_client.hpp"

namespace orv::devgw {
namespace {

using test::RawConn;

// ASSERT cannot be used in a function that returns a value, so a failed start is reported through
// EXPECT.
std::unique_ptr<ConnectProxy> start_proxy() {
  auto proxy = ConnectProxy::start();
  EXPECT_TRUE(proxy.ok()) << (proxy.ok() ? "" : proxy.error());
  return std::move(proxy).value();
}

// The authority serves both as the CONNECT target and as the Host header.
std::string connect_head(const std::string& authority) {
  return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

// A port on which nothing listens.
std::uint16_t closed_port() {
  // Binding to port 0 makes the kernel pick a free loopback port; reading it back and closing the
  // socket leaves a port on which listen was never called.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(DevgwConnectProxy, TunnelsAnyHostToLoopbackAndRecordsTheTarget) {
  auto server = Server::start();
  ASSERT_TRUE(server.ok());
  (*server)->route("GET", "/hello", [](const Request&) { return Response::json(200, R"({"via":"tunnel"})"); });
  auto proxy = start_proxy();
  // gw.test is never resolved: the proxy sends any host to loopback, so only the port has to match
  // the server.
  const std::string authority = "gw.test:" + std::to_string((*server)->port());
  const std::string request = "GET /hello HTTP/1.1\r\nHost: gw.test\r\nConnection: close\r\n\r\n";

  // Client bytes that follow the CONNECT head in the same write belong to the tunnel.
  for (bool eager : {false, true}) {
    SCOPED_TRACE(eager ? "request sent with the CONNECT" : "request after the 200");
    RawConn conn(proxy->port());
    if (eager) {
      // Sending the request in the same write as the CONNECT head checks that the proxy forwards
      // bytes already buffered beyond the head.
      ASSERT_TRUE(conn.send(connect_head(authority) + request));
      auto established = conn.read_until("\r\n\r\n");
      ASSERT_TRUE(established);
      EXPECT_EQ(established->rfind("HTTP/1.1 200", 0), 0u) << *established;
    } else {
      ASSERT_TRUE(conn.send(connect_head(authority)));
      auto established = conn.read_until("\r\n\r\n");
      ASSERT_TRUE(established);
      EXPECT_EQ(established->rfind("HTTP/1.1 200", 0), 0u) << *established;
      ASSERT_TRUE(conn.send(request));
    }
    // The server closes after its reply; the tunnel passes the end on.
    auto rest = conn.read_to_eof();
    // The server closes after its reply, and the proxy must pass that close on so the client sees
    // EOF.
    EXPECT_TRUE(rest.eof);
    EXPECT_NE(rest.data.find(R"({"via":"tunnel"})"), std::string::npos) << rest.data;
  }
  // One target is recorded per accepted CONNECT, in order, so two rounds give the authority twice.
  EXPECT_EQ(proxy->targets(), (std::vector<std::string>{authority, authority}));
  ASSERT_EQ((*server)->journal().size(), 2u);
  // The Host header reaches the server as the client wrote it, showing the tunnel forwards the
  // request bytes as sent.
  EXPECT_EQ((*server)->journal()[0].headers.at("host"), "gw.test");
}

TEST(DevgwConnectProxy, CarriesTlsEndToEnd) {
  // The certificate names only gw.test, so the handshake below succeeds only if the TLS bytes
  // reach the server through the tunnel and verify against that name.
  auto pki = make_test_pki({.dns_names = {"gw.test"}, .ip_addresses = {}});
  ASSERT_TRUE(pki.ok());
  auto server = Server::start({.tls = pki->leaf, .bind = "127.0.0.1", .port = 0});
  ASSERT_TRUE(server.ok());
  (*server)->route("GET", "/hello", [](const Request&) { return Response::json(200, R"({"secure":1})"); });
  auto proxy = start_proxy();
  const std::string authority = "gw.test:" + std::to_string((*server)->port());

  RawConn conn(proxy->port());
  ASSERT_TRUE(conn.send(connect_head(authority)));
  ASSERT_TRUE(conn.read_until("\r\n\r\n"));
  // TLS starts on the same socket right after the 200 reply, since the tunnel is a plain byte pipe
  // from then on.
  auto out = test::tls_exchange(conn.fd(), {.ca_pem = pki->ca_pem, .host = "gw.test", .version = 0},
                                "GET /hello HTTP/1.1\r\nHost: gw.test\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(out.handshake_ok) << out.error;
  EXPECT_NE(out.reply.find(R"({"secure":1})"), std::string::npos);
  EXPECT_EQ(proxy->targets(), std::vector<std::string>{authority});
}

TEST(DevgwConnectProxy, RefusesWhatItCannotTunnel) {
  auto proxy = start_proxy();
  const std::string down = "gw.test:" + std::to_string(closed_port());
  struct Case {
    std::string head;
    const char* status_line;
  };
  // Rows: an unreachable target gives 502, a method other than CONNECT gives 405, and an authority
  // with no port or a port above 65535 gives 400; in each case the proxy then closes the
  // connection.
  const Case cases[] = {
      {connect_head(down), "HTTP/1.1 502 Bad Gateway\r\n"},
      {"GET http://gw.test/ HTTP/1.1\r\nHost: gw.test\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
      {connect_head("gw.test"), "HTTP/1.1 400 Bad Request\r\n"},
      {connect_head("gw.test:99999"), "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    RawConn conn(proxy->port());
    ASSERT_TRUE(conn.send(c.head));
    auto rest = conn.read_to_eof();
    EXPECT_TRUE(rest.eof);
    EXPECT_EQ(rest.data.rfind(c.status_line, 0), 0u) << rest.data;
  }
  // Only the well-formed CONNECT counts as a target.
  EXPECT_EQ(proxy->targets(), std::vector<std::string>{down});
}

}  // namespace
}  // namespace orv::devgw
