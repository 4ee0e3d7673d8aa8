// Each scripted fault, seen byte by byte by a raw client.

#include <gtest/gtest.h>

#include "devgw/devgw.hpp"
#include "devgw/raw_conn.hpp"

namespace orv::devgw {
namespace {

using test::Clock;
using test::RawConn;
using namespace std::chrono_literals;

// Each test gets a fresh server with default options. A failed start aborts SetUp, so no test body
// runs without a server.
class DevgwFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(started).value();
  }
  // Scripts the one route the tests use. The lambda holds its own copy of the Response, so the
  // test's local can go away while the server keeps answering.
  void script(const Response& reply) {
    server->route("GET", "/fault", [reply](const Request&) { return reply; });
  }
  std::unique_ptr<Server> server;
};

TEST_F(DevgwFaults, SlowHeadersSendNothingBeforeTheDelay) {
  Response reply = Response::json(200, "{}");
  reply.delay_before_headers = 400ms;
  script(reply);
  RawConn conn(server->port());
  const auto sent = Clock::now();
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  // Returns everything through the blank line that ends the headers. Any body bytes already
  // received stay buffered for the next read.
  auto head = conn.read_until("\r\n\r\n");
  const auto arrived = Clock::now();
  ASSERT_TRUE(head);
  // The delay starts when the server has read the request, after we sent it.
  EXPECT_GE(arrived - sent, 400ms);
  EXPECT_NE(head->find("HTTP/1.1 200"), std::string::npos);
  EXPECT_EQ(conn.read_until("{}"), "{}");
}

TEST_F(DevgwFaults, StallAfterHeadersHoldsTheBodyBack) {
  Response reply = Response::json(200, R"({"late":true})");
  reply.stall_after_headers = 600ms;
  script(reply);
  RawConn conn(server->port());
  const auto sent = Clock::now();
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  auto head = conn.read_until("\r\n\r\n");
  const auto head_at = Clock::now();
  ASSERT_TRUE(head);
  // 13 is the full length of {"late":true}: the length is promised up front even though the body
  // comes late.
  EXPECT_NE(head->find("Content-Length: 13"), std::string::npos);
  // An empty buffer shows the body was not in the same receive as the headers, i.e. the stall
  // really held it back.
  EXPECT_EQ(conn.pending(), "");  // the headers came alone
  auto body = conn.read_until("}");
  const auto body_at = Clock::now();
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"late":true})");
  EXPECT_GE(body_at - sent, 600ms);
  // Only half of the 600 ms stall is required between the two reads, since the header read itself
  // may have returned late.
  EXPECT_GE(body_at - head_at, 300ms);  // loose: the client may have seen the headers late
}

TEST_F(DevgwFaults, CutBodyPromisesTheWholeLengthThenCloses) {
  Response reply;
  reply.body = std::string(1000, 'b');
  // The headers promise 1000 bytes, then exactly the first 100 go out before the close. EOF being
  // true means the server closed rather than the deadline passing.
  reply.cut_body_after = 100;
  script(reply);
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  auto head = conn.read_until("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("Content-Length: 1000\r\n"), std::string::npos);
  auto rest = conn.read_to_eof();
  EXPECT_TRUE(rest.eof);
  EXPECT_EQ(rest.data, std::string(100, 'b'));
}

TEST_F(DevgwFaults, CloseWithoutReplyReadsTheRequestAndSendsNothing) {
  Response reply = Response::json(200, "{}");
  reply.close_without_reply = true;
  script(reply);
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  auto rest = conn.read_to_eof();
  EXPECT_TRUE(rest.eof);
  EXPECT_EQ(rest.data, "");
  // Even with no reply, the server must have read and journaled the request before closing.
  ASSERT_TRUE(server->wait_for_requests(1, 5s));
  EXPECT_EQ(server->journal()[0].path, "/fault");
}

TEST_F(DevgwFaults, ChunksArriveOneByOneWithTheirPauses) {
  Response reply;
  reply.headers = {{"content-type", "application/x-ndjson"}};
  // Each line is 8 bytes ({"n":1} plus a newline), so each chunk is framed as "8\r\n...\r\n". The
  // second waits 400 ms.
  reply.chunks = {{0ms, "{\"n\":1}\n"}, {400ms, "{\"n\":2}\n"}};
  script(reply);
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  auto head = conn.read_until("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(head->find("Content-Length"), std::string::npos);
  EXPECT_NE(head->find("content-type: application/x-ndjson\r\n"), std::string::npos);

  auto first = conn.read_until("{\"n\":1}\n\r\n");
  const auto first_at = Clock::now();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "8\r\n{\"n\":1}\n\r\n");
  // The second read also takes the zero-length chunk "0\r\n\r\n" that ends the stream.
  auto second = conn.read_until("0\r\n\r\n");
  const auto second_at = Clock::now();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "8\r\n{\"n\":2}\n\r\n0\r\n\r\n");
  EXPECT_GE(second_at - first_at, 200ms);  // loose: the first may have been seen late

  // The stream ended properly, so the connection serves the next request.
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  EXPECT_TRUE(conn.read_until("0\r\n\r\n"));
}

TEST_F(DevgwFaults, ChunkedStreamCutShortEndsWithoutTheLastChunk) {
  Response reply;
  reply.chunks = {{0ms, "aaaa"}, {0ms, "bbbb"}};
  // The cut counts body bytes across chunks: "aaaa" gives 4, then only 2 bytes of "bbbb" go out,
  // framed as "2\r\nbb\r\n". No closing zero chunk follows before the close.
  reply.cut_body_after = 6;
  script(reply);
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  ASSERT_TRUE(conn.read_until("\r\n\r\n"));
  auto rest = conn.read_to_eof();
  EXPECT_TRUE(rest.eof);
  EXPECT_EQ(rest.data, "4\r\naaaa\r\n2\r\nbb\r\n");
}

TEST_F(DevgwFaults, StatusAndHeadersAreSentAsScripted) {
  Response reply;
  reply.status = 503;
  // Repeated names are sent in order as separate lines, not merged.
  reply.headers = {{"retry-after", "3"}, {"x-a", "1"}, {"x-a", "2"}};
  reply.body = "not json";
  script(reply);
  RawConn conn(server->port());
  ASSERT_TRUE(conn.send(test::get_request("/fault")));
  auto head = conn.read_until("\r\n\r\n");
  ASSERT_TRUE(head);
  // rfind from position 0 checks that the status line is at the very start of the reply.
  EXPECT_EQ(head->rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << *head;
  EXPECT_NE(head->find("retry-after: 3\r\n"), std::string::npos);
  EXPECT_NE(head->find("x-a: 1\r\nx-a: 2\r\n"), std::string::npos);
  // The body is sent as given even though it is not JSON.
  EXPECT_EQ(conn.read_until("json"), "not json");
}

}  // namespace
}  // namespace orv::devgw
