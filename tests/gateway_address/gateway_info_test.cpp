// The --gateway-info line, byte for byte.

#include <gtest/gtest.h>

#include "gateway/gateway_info.hpp"

namespace orv::gateway {
namespace {

GatewayInfo info_for(const GatewaySettingResult& setting) {
  return gateway_info(setting, resolve_gateway_endpoint(setting));
}

TEST(GatewayInfo, DefaultAddress) {
  GatewayInfo info = info_for(GatewaySetting{"ws://127.0.0.1:8000/v1/session", "default"});
  EXPECT_EQ(info.line,
            "{\"http_base\":\"http://127.0.0.1:8000\",\"loopback\":true,\"ok\":true,\"secure\":false,"
            "\"source\":\"default\",\"ws_url\":\"ws://127.0.0.1:8000/v1/session\"}\n");
  EXPECT_EQ(info.exit_code, 0);
}

TEST(GatewayInfo, SecureAddressFromTheFile) {
  GatewayInfo info = info_for(GatewaySetting{"wss://gw.example.com:8443/api/", "file"});
  EXPECT_EQ(info.line,
            "{\"http_base\":\"https://gw.example.com:8443/api\",\"loopback\":false,\"ok\":true,"
            "\"secure\":true,\"source\":\"file\",\"ws_url\":\"wss://gw.example.com:8443/api/v1/"
            "session\"}\n");
  EXPECT_EQ(info.exit_code, 0);
}

TEST(GatewayInfo, InsecureAddressFromTheEnvironment) {
  GatewayInfo info = info_for(GatewaySetting{"http://10.0.0.5:8000", "env"});
  EXPECT_EQ(info.line,
            "{\"code\":\"insecure_gateway\",\"ok\":false,\"reason\":\"网关 10.0.0.5 "
            "不是本机地址，却配置成了明文 http://。口令和登录凭据会在网络上以明文传输，桌面端拒绝连接（什么都没发出去）。请把 "
            "GW_URL 改成 https:// 或 wss:// 开头的地址。\",\"source\":\"env\"}\n");
  EXPECT_EQ(info.exit_code, 1);
}

TEST(GatewayInfo, FailedSettingReportsTheFileAsSource) {
  GatewaySettingResult failed = err(GatewayConfigError{
      "网关配置文件 /opt/orvanta/gateway.json 不合规（只许 {\"gw_url\": \"wss://…\"} 一个键）：missing "
      "field \"gw_url\" at line 1, column 2",
      "bad_gateway_url"});
  GatewayInfo info = info_for(failed);
  EXPECT_EQ(info.line,
            "{\"code\":\"bad_gateway_url\",\"ok\":false,\"reason\":\"网关配置文件 "
            "/opt/orvanta/gateway.json 不合规（只许 {\\\"gw_url\\\": \\\"wss://…\\\"} "
            "一个键）：missing field \\\"gw_url\\\" at line 1, column 2\",\"source\":\"file\"}\n");
  EXPECT_EQ(info.exit_code, 1);
}

}  // namespace
}  // namespace orv::gateway
