// The whole-exchange time-out against devgw's slow replies: before the headers it is the client's
// time-out, after them the body could not be read. Each case waits out a real one-second limit.

#include <gtest/gtest.h>

#include "gateway/rest.hpp"
#include "gateway_rest/rest_test_support.hpp"

namespace orv::gateway {
namespace {

using namespace std::chrono_literals;

GwResult call_with(const devgw::Response& reply, std::uint64_t timeout_s) {
  auto server = test::start_devgw();
  if (!server) return err(GwError{"no devgw", "", 0});
  server->route("GET", "/v1/slow", [reply](const devgw::Request&) { return reply; });
  test::TestGateway gw(test::endpoint_at(server->base_url()));
  return test::run_task(gateway_get_json(gw.context(), "/v1/slow", timeout_s));
}

TEST(RestTimeout, SlowHeadersAreAClientTimeout) {
  devgw::Response reply = devgw::Response::json(200, "{}");
  reply.delay_before_headers = 3s;
  GwResult r = call_with(reply, 1);
  ASSERT_FALSE(r.ok()) << json::write(r.value());
  EXPECT_EQ(r.error().code, "client_timeout");
  EXPECT_EQ(r.error().reason, "等了 1s 网关没有回应。确认网关没有卡住后重试。");
  EXPECT_EQ(r.error().status, 0);
}

TEST(RestTimeout, BodyStalledAfterHeadersIsBadBody) {
  devgw::Response reply = devgw::Response::json(200, R"({"late":true})");
  reply.stall_after_headers = 3s;
  GwResult r = call_with(reply, 1);
  ASSERT_FALSE(r.ok()) << json::write(r.value());
  EXPECT_EQ(r.error().code, "bad_body");
  EXPECT_EQ(r.error().reason, "读不到网关的响应体（HTTP 200）。");
  EXPECT_EQ(r.error().status, 0);
}

}  // namespace
}  // namespace orv::gateway
