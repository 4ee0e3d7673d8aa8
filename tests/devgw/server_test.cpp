// Routing, the journal, keep-alive and the server's life cycle.

#include <gtest/gtest.h>

#include <atomic>

#include "devgw/devgw.hpp"
#include "devgw/http_call.hpp"
#include "devgw/raw_conn.hpp"

namespace orv::devgw {
namespace {

using test::http_call;
using test::RawConn;
using namespace std::chrono_literals;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void.
std::unique_ptr<Server> start_server() {
  auto server = Server::start();
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  return std::move(server).value();
}

TEST(DevgwServer, ListensOnAnEphemeralLoopbackPort) {
  auto server = start_server();
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(server->port()));
}

TEST(DevgwServer, RoutesByMethodAndExactPath) {
  auto server = start_server();
  server->route("GET", "/v1/card", [](const Request&) { return Response::json(200, R"({"card":1})"); });
  server->route("POST", "/v1/card", [](const Request&) { return Response::json(201, R"({"made":true})"); });

  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* body;
  };
  // The table covers the matching rules: method and path must match exactly, and the query string
  // is ignored. A trailing slash, a longer path or another method falls through to the 404.
  const Case cases[] = {
      {"GET", "/v1/card", 200, R"({"card":1})"},
      {"GET", "/v1/card?term=x", 200, R"({"card":1})"},  // the query is not part of the path
      {"POST", "/v1/card", 201, R"({"made":true})"},
      {"PUT", "/v1/card", 404, ""},
      {"GET", "/v1/card/", 404, ""},
      {"GET", "/v1/cards", 404, ""},
      {"GET", "/", 404, ""},
  };
  for (const auto& c : cases) {
    auto reply = http_call(server->port(), c.method, c.target);
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_EQ(reply.body, c.body);
    if (c.status == 404) {
      EXPECT_EQ(reply.headers.count("content-type"), 0u);  // bare: no JSON, nothing to read
      EXPECT_EQ(reply.headers["content-length"], "0");
    } else {
      EXPECT_EQ(reply.headers["content-type"], "application/json");
    }
  }
}

TEST(DevgwServer, JournalKeepsEachRequestWithLowerCasedHeadersAndSplitQuery) {
  auto server = start_server();
  server->route("POST", "/v1/card", [](const Request&) { return Response{}; });
  // The header names go in mixed case, and the journal must hold them lower-cased. content-type
  // comes from http_call because the body is non-empty.
  auto reply = http_call(server->port(), "POST", "/v1/card?term=x&n=2", R"({"a":1})",
                         {{"Authorization", "Bearer tok"}, {"X-Trace-ID", "AbC"}});
  ASSERT_EQ(reply.status, 200u) << reply.error;
  // This call has no route and its reply is ignored; only its journal entry matters.
  http_call(server->port(), "GET", "/nowhere");

  auto journal = server->journal();
  ASSERT_EQ(journal.size(), 2u);
  const Request& r = journal[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/card?term=x&n=2");
  EXPECT_EQ(r.path, "/v1/card");
  EXPECT_EQ(r.query, "term=x&n=2");
  EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
  EXPECT_EQ(r.headers.at("x-trace-id"), "AbC");
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.headers.count("X-Trace-ID"), 0u);
  EXPECT_EQ(r.body, R"({"a":1})");
  // Unmatched requests are journaled too.
  EXPECT_EQ(journal[1].path, "/nowhere");
  EXPECT_EQ(journal[1].query, "");
}

TEST(DevgwServer, RepeatedHeadersAreJoined) {
  auto server = start_server();
  RawConn conn(server->port());
  // The same header sent twice in different case must be joined in order with ", ".
  ASSERT_TRUE(conn.send(test::get_request("/x", "Accept: a\r\nACCEPT: b\r\n")));
  ASSERT_TRUE(conn.read_until("\r\n\r\n"));
  // Waits on the journal rather than assuming it is filled as soon as the reply has been read.
  ASSERT_TRUE(server->wait_for_requests(1, 5s));
  EXPECT_EQ(server->journal()[0].headers.at("accept"), "a, b");
}

TEST(DevgwServer, HandlerSeesTheRequestAndALaterRouteReplacesAnEarlierOne) {
  auto server = start_server();
  server->route("GET", "/echo", [](const Request&) { return Response::json(200, "1"); });
  // Same method and path as the route above, so this handler replaces it. The body echoes the
  // query to prove the handler sees the request.
  server->route("GET", "/echo", [](const Request& r) { return Response::json(200, "\"" + r.query + "\""); });
  EXPECT_EQ(http_call(server->port(), "GET", "/echo?q=7").body, "\"q=7\"");
}

TEST(DevgwServer, FallbackAnswersWhatNoRouteMatches) {
  auto server = start_server();
  server->route("GET", "/known", [](const Request&) { return Response::json(200, "{}"); });
  // The fallback answers every unmatched request, whatever its method.
  server->set_fallback([](const Request& r) { return Response::json(418, "\"" + r.path + "\""); });
  EXPECT_EQ(http_call(server->port(), "GET", "/known").status, 200u);
  auto other = http_call(server->port(), "DELETE", "/v1/x");
  EXPECT_EQ(other.status, 418u);
  EXPECT_EQ(other.body, "\"/v1/x\"");
}

TEST(DevgwServer, AThrowingHandlerGivesA500AndTheServerGoesOn) {
  auto server = start_server();
  // The exception must become a 500 and leave the server able to answer the next request.
  server->route("GET", "/boom", [](const Request&) -> Response { throw std::runtime_error("bug in a test"); });
  server->route("GET", "/ok", [](const Request&) { return Response::json(200, "true"); });
  EXPECT_EQ(http_call(server->port(), "GET", "/boom").status, 500u);
  EXPECT_EQ(http_call(server->port(), "GET", "/ok").status, 200u);
}

TEST(DevgwServer, KeepsTheConnectionAliveForTheNextRequest) {
  auto server = start_server();
  server->route("GET", "/a", [](const Request&) { return Response::json(200, "\"a\""); });
  server->route("GET", "/b", [](const Request&) { return Response::json(200, "\"b\""); });
  // Both requests share this one connection, so the second reply proves keep-alive.
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/a")));
  auto first = conn.read_until("\"a\"");
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("HTTP/1.1 200"), std::string::npos);
  ASSERT_TRUE(conn.send(test::get_request("/b")));
  auto second = conn.read_until("\"b\"");
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("HTTP/1.1 200"), std::string::npos);
}

TEST(DevgwServer, ClosesAfterARequestThatAsksForIt) {
  auto server = start_server();
  server->route("GET", "/a", [](const Request&) { return Response::json(200, "\"a\""); });
  // The two ways to ask for a close: a Connection: close header in HTTP/1.1, and a bare HTTP/1.0
  // request. EOF being true means the server closed rather than the deadline passing.
  for (const char* request : {"GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "GET /a HTTP/1.0\r\n\r\n"}) {
    RawConn conn(server->port());
    ASSERT_TRUE(conn.send(request));
    auto all = conn.read_to_eof();
    EXPECT_TRUE(all.eof) << request;
    EXPECT_NE(all.data.find("\"a\""), std::string::npos) << request;
  }
}

TEST(DevgwServer, AnswersExpectContinueBeforeTheBodyIsSent) {
  auto server = start_server();
  server->route("POST", "/v1/upload", [](const Request& r) { return Response::json(200, std::to_string(r.body.size())); });
  RawConn conn(server->port());
  // Headers announce a 5-byte body but hold it back until the server sends the interim reply,
  // which must be exactly the bytes checked below.
  ASSERT_TRUE(conn.send("POST /v1/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  auto go_on = conn.read_until("\r\n\r\n");
  ASSERT_TRUE(go_on);
  EXPECT_EQ(*go_on, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(conn.send("hello"));
  // The marker ends at "5", the body length the handler returns for "hello".
  auto reply = conn.read_until("\r\n\r\n5");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(server->journal().at(0).body, "hello");
}

TEST(DevgwServer, WaitForRequestsReportsATimeout) {
  auto server = start_server();
  // No request ever comes, so the wait must give up and return false after 50 ms.
  EXPECT_FALSE(server->wait_for_requests(1, 50ms));
}

TEST(DevgwServer, ClientsThatVanishMidReplyDoNotHurtTheServer) {
  auto server = start_server();
  Response big;
  big.body.assign(8 * 1024 * 1024, 'x');
  // Handlers capture by reference, so big and slow must live until the end of the test, which they
  // do.
  server->route("GET", "/big", [&](const Request&) { return big; });
  Response slow;
  // Chunks go out 200 ms apart, so the close below lands between chunks.
  slow.chunks = {{0ms, "first"}, {200ms, "second"}, {200ms, "third"}};
  server->route("GET", "/slow", [&](const Request&) { return slow; });
  server->route("GET", "/ok", [](const Request&) { return Response::json(200, "true"); });

  {
    RawConn conn(server->port());
    ASSERT_TRUE(conn.send(test::get_request("/big")));
    ASSERT_TRUE(conn.read_until("xxxx"));
    conn.reset();  // a reset in the middle of an 8 MiB body
  }
  {
    RawConn conn(server->port());
    ASSERT_TRUE(conn.send(test::get_request("/slow")));
    ASSERT_TRUE(conn.read_until("first"));
  }  // an orderly close between chunks
  // Both aborted requests must have been journaled. The /ok call after them shows the server still
  // serves.
  ASSERT_TRUE(server->wait_for_requests(2, 5s));
  auto after = http_call(server->port(), "GET", "/ok");
  EXPECT_EQ(after.status, 200u) << after.error;
}

TEST(DevgwServer, StopIsPromptClosesConnectionsAndThePort) {
  auto server = start_server();
  Response stuck;
  // The 60 s delay keeps the reply pending, so stop has to cut a live connection.
  stuck.delay_before_headers = 60s;
  server->route("GET", "/stuck", [&](const Request&) { return stuck; });
  const auto port = server->port();
  RawConn conn(port);
  ASSERT_TRUE(conn.send(test::get_request("/stuck")));
  // Makes sure the server holds the request before it is stopped.
  ASSERT_TRUE(server->wait_for_requests(1, 5s));

  const auto before = test::Clock::now();
  server->stop();
  EXPECT_LT(test::Clock::now() - before, 10s);  // far below the 60 s the reply was scripted to wait
  // EOF with no data shows the connection was closed without any reply.
  auto rest = conn.read_to_eof(10s);
  EXPECT_TRUE(rest.eof);
  EXPECT_EQ(rest.data, "");
  // A new connect to the old port failing shows the listening socket is closed too.
  EXPECT_FALSE(RawConn(port).connected());
  server->stop();  // again: nothing happens
  EXPECT_EQ(server->journal().size(), 1u);  // still readable after the stop
}

TEST(DevgwServer, BindFailureIsAnError) {
  auto first = start_server();
  // Asks for the port the first server already holds, so the bind must fail with an error naming
  // address and port.
  auto second = Server::start(ServerOptions{.tls = std::nullopt, .bind = "127.0.0.1", .port = first->port()});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("bind 127.0.0.1:" + std::to_string(first->port())), std::string::npos)
      << second.error();
  // Host names are not resolved; the bind address must be an IP literal.
  auto bad = Server::start(ServerOptions{.tls = std::nullopt, .bind = "localhost", .port = 0});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not an IP address: localhost");
}

}  // namespace
}  // namespace orv::devgw
