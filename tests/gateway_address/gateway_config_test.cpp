// GW_URL and gateway.json in, endpoint or configuration error out: one table through the same core
// that the process-wide values use, with an injected environment and executable directory.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "gateway/gateway_settings.hpp"
#include "platform/env.hpp"

namespace orv::gateway {
namespace {

namespace fs = std::filesystem;

const std::string kCredentials =
    "网关地址里不许带账号或口令（GW_URL）。登录在界面上做，凭据只放在内存里。";
const std::string kQueryOrFragment =
    "网关地址不许带查询串或 #（GW_URL）：只写 协议://主机[:端口][/前缀]。";
const std::string kNoHost = "网关地址缺主机名（GW_URL）。";
const std::string kFromFile = "（这个地址来自程序目录下的 gateway.json）";
// "{file}" stands for the full path of gateway.json.
const std::string kNotCompliant = "网关配置文件 {file} 不合规（只许 {\"gw_url\": \"wss://…\"} 一个键）：";

std::string not_url(const std::string& what) { return "网关地址不合法（GW_URL）：" + what; }

std::string insecure(const std::string& host, const std::string& scheme) {
  return "网关 " + host + " 不是本机地址，却配置成了明文 " + scheme +
         "://。口令和登录凭据会在网络上以明文传输，桌面端拒绝连接（什么都没发出去）。请把 GW_URL "
         "改成 https:// 或 wss:// 开头的地址。";
}

std::string unknown_scheme(const std::string& scheme) {
  return "网关地址的协议只能是 https / wss（本机开发可用 http / ws），不认识「" + scheme + "」（GW_URL）。";
}

struct Endpoint {
  std::string source;
  std::string ws_url;
  std::string http_base;
  bool loopback;
  bool secure;
};

struct Failure {
  std::string code;
  std::string message;  // exact, unless `prefix`: the rest is the JSON library's own text
  bool prefix = false;
};

struct Bad : Failure {
  explicit Bad(std::string m, bool p = false) : Failure{"bad_gateway_url", std::move(m), p} {}
};
struct Insecure : Failure {
  explicit Insecure(std::string m) : Failure{"insecure_gateway", std::move(m), false} {}
};

constexpr const char* kDirectory = "<directory>";

struct ConfigCase {
  const char* name;
  std::optional<std::string> gw_url;  // nullopt: unset
  std::optional<std::string> file;    // content of gateway.json; nullopt: none; kDirectory
  std::variant<Endpoint, Failure> want;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/orv-gwcfg-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class GatewayConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(GatewayConfig, ResolvesTheEndpoint) {
  const ConfigCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir.path() / "gateway.json";
  if (c.file && *c.file == kDirectory) {
    fs::create_directory(file);
  } else if (c.file) {
    std::ofstream(file, std::ios::binary) << *c.file;
  }
  platform::MapEnv env;
  if (c.gw_url) env.set("GW_URL", *c.gw_url);

  const GatewaySettingResult setting = resolve_gateway_setting(env, dir.path());
  const GatewayEndpointResult endpoint = resolve_gateway_endpoint(setting);

  if (const auto* want = std::get_if<Endpoint>(&c.want)) {
    ASSERT_TRUE(setting.ok()) << setting.error().message;
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    EXPECT_EQ(setting->source, want->source);
    EXPECT_EQ(endpoint->ws_url, want->ws_url);
    EXPECT_EQ(endpoint->http_base, want->http_base);
    EXPECT_EQ(endpoint->loopback, want->loopback);
    EXPECT_EQ(endpoint->secure, want->secure);
    return;
  }
  const auto& want = std::get<Failure>(c.want);
  ASSERT_FALSE(endpoint.ok()) << endpoint->ws_url;
  EXPECT_EQ(endpoint.error().code, want.code);
  const std::string message = replace_all(want.message, "{file}", file.string());
  if (want.prefix) {
    EXPECT_EQ(endpoint.error().message.substr(0, message.size()), message)
        << endpoint.error().message;
  } else {
    EXPECT_EQ(endpoint.error().message, message);
  }
}

const Endpoint kDefault{"default", "ws://127.0.0.1:8000/v1/session", "http://127.0.0.1:8000", true,
                        false};
const std::string kGoodFile = R"({"gw_url": "wss://gw.example.com/"})";
const Endpoint kGoodFileEndpoint{"file", "wss://gw.example.com/v1/session", "https://gw.example.com",
                                 false, true};

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Table, GatewayConfig,
    ::testing::Values(
        ConfigCase{"nothing_configured", {}, {}, kDefault},
        ConfigCase{"blank_env_no_file", "  \t ", {}, kDefault},
        ConfigCase{"env_not_utf8_counts_as_unset", "wss://gw.example.com/\xFF", {}, kDefault},
        // The address itself.
        ConfigCase{"wss_port_443_prefix_suffix_slash", "wss://gw.example.com:443/p/v1/session/", {},
                   Endpoint{"env", "wss://gw.example.com/p/v1/session", "https://gw.example.com/p",
                            false, true}},
        ConfigCase{"http_ipv6_loopback_port", "http://[::1]:8080", {},
                   Endpoint{"env", "ws://[::1]:8080/v1/session", "http://[::1]:8080", true, false}},
        ConfigCase{"ws_localhost_trailing_dot", "ws://localhost./", {},
                   Endpoint{"env", "ws://localhost./v1/session", "http://localhost.", true, false}},
        ConfigCase{"localhost_capitals_dots", "http://LOCALHOST..:9000", {},
                   Endpoint{"env", "ws://localhost..:9000/v1/session", "http://localhost..:9000",
                            true, false}},
        ConfigCase{"any_127_address", "ws://127.254.0.9:8000/x", {},
                   Endpoint{"env", "ws://127.254.0.9:8000/x/v1/session", "http://127.254.0.9:8000/x",
                            true, false}},
        ConfigCase{"short_hex_ipv4", "http://0x7f.1/", {},
                   Endpoint{"env", "ws://127.0.0.1/v1/session", "http://127.0.0.1", true, false}},
        ConfigCase{"ipv4_mapped_loopback", "http://[::ffff:127.0.0.1]:8000/", {},
                   Endpoint{"env", "ws://[::ffff:127.0.0.1]:8000/v1/session",
                            "http://[::ffff:127.0.0.1]:8000", true, false}},
        ConfigCase{"https_loopback", "https://127.0.0.1:8443", {},
                   Endpoint{"env", "wss://127.0.0.1:8443/v1/session", "https://127.0.0.1:8443", true,
                            true}},
        ConfigCase{"surrounding_blanks", "  https://gw.example.com/  ", {},
                   Endpoint{"env", "wss://gw.example.com/v1/session", "https://gw.example.com", false,
                            true}},
        ConfigCase{"surrounding_unicode_blanks", "\xE3\x80\x80https://gw.example.com/\xC2\xA0", {},
                   Endpoint{"env", "wss://gw.example.com/v1/session", "https://gw.example.com", false,
                            true}},
        ConfigCase{"slash_before_suffix_kept", "https://gw.example.com/p//v1/session", {},
                   Endpoint{"env", "wss://gw.example.com/p//v1/session", "https://gw.example.com/p/",
                            false, true}},
        ConfigCase{"suffix_removed_once", "https://h/v1/session/v1/session//", {},
                   Endpoint{"env", "wss://h/v1/session/v1/session", "https://h/v1/session", false,
                            true}},
        ConfigCase{"dot_segments", "https://h/a/../b/./c/", {},
                   Endpoint{"env", "wss://h/b/c/v1/session", "https://h/b/c", false, true}},
        ConfigCase{"scheme_and_host_lowercased", "HTTPS://GW.Example.COM:8443/API/", {},
                   Endpoint{"env", "wss://gw.example.com:8443/API/v1/session",
                            "https://gw.example.com:8443/API", false, true}},
        ConfigCase{"port_80_is_not_wss_default", "wss://h:80/", {},
                   Endpoint{"env", "wss://h:80/v1/session", "https://h:80", false, true}},
        ConfigCase{"ws_default_port_dropped", "ws://127.0.0.1:80/", {},
                   Endpoint{"env", "ws://127.0.0.1/v1/session", "http://127.0.0.1", true, false}},
        ConfigCase{"plain_remote_ipv4", "http://10.0.0.5:8000/", {},
                   Insecure(insecure("10.0.0.5", "http"))},
        ConfigCase{"plain_remote_domain", "ws://gw.example.com/v1/session", {},
                   Insecure(insecure("gw.example.com", "ws"))},
        ConfigCase{"plain_remote_ipv6", "ws://[2001:db8::1]/", {},
                   Insecure(insecure("[2001:db8::1]", "ws"))},
        ConfigCase{"plain_mapped_not_loopback", "http://[::ffff:10.0.0.1]/", {},
                   Insecure(insecure("[::ffff:a00:1]", "http"))},
        ConfigCase{"plain_localhost_lookalike", "http://localhost.example.com/", {},
                   Insecure(insecure("localhost.example.com", "http"))},
        ConfigCase{"bare_query", "wss://gw.example.com/?", {}, Bad(kQueryOrFragment)},
        ConfigCase{"bare_fragment", "wss://gw.example.com/#", {}, Bad(kQueryOrFragment)},
        ConfigCase{"query", "https://gw.example.com/p?x=1", {}, Bad(kQueryOrFragment)},
        ConfigCase{"user_name", "wss://alice@gw.example.com/", {}, Bad(kCredentials)},
        ConfigCase{"password_only", "https://:secret@gw.example.com/", {}, Bad(kCredentials)},
        ConfigCase{"credentials_before_query", "http://alice@10.0.0.5/?x", {}, Bad(kCredentials)},
        ConfigCase{"ftp", "ftp://files.example.com/", {}, Bad(unknown_scheme("ftp"))},
        ConfigCase{"other_scheme", "Foo+Bar://h/", {}, Bad(unknown_scheme("foo+bar"))},
        ConfigCase{"file_url_has_no_host", "file:///srv/gw", {}, Bad(kNoHost)},
        ConfigCase{"opaque_url_has_no_host", "mailto:gw", {}, Bad(kNoHost)},
        ConfigCase{"port_out_of_range", "http://host:65536/", {},
                   Bad(not_url("port out of range (above 65535)"))},
        ConfigCase{"no_scheme", "gw.example.com", {}, Bad(not_url("relative URL without a scheme"))},
        ConfigCase{"empty_host", "https://", {}, Bad(not_url("empty host"))},
        ConfigCase{"non_ascii_host", "https://\xE7\xBD\x91\xE5\x85\xB3.example/", {},
                   Bad(not_url("non-ASCII host name (internationalised domain names are not "
                               "supported)"))},
        // Where the address comes from.
        ConfigCase{"file_used_when_env_blank", " \t", kGoodFile, kGoodFileEndpoint},
        ConfigCase{"file_used_when_env_unset", {}, kGoodFile, kGoodFileEndpoint},
        ConfigCase{"env_wins_over_malformed_file", "wss://env.example.com/", "{not json",
                   Endpoint{"env", "wss://env.example.com/v1/session", "https://env.example.com",
                            false, true}},
        ConfigCase{"env_wins_over_unreadable_file", "wss://env.example.com/", kDirectory,
                   Endpoint{"env", "wss://env.example.com/v1/session", "https://env.example.com",
                            false, true}},
        ConfigCase{"file_two_byte_order_marks", {},
                   "\xEF\xBB\xBF\xEF\xBB\xBF{\"gw_url\":\"wss://gw.example.com\"}", kGoodFileEndpoint},
        ConfigCase{"file_json_white_space_around", {}, "\r\n  " + kGoodFile + " \n\n",
                   kGoodFileEndpoint},
        ConfigCase{"file_escapes_decoded", {}, R"({"gw\u005furl": "wss:\/\/gw.example.com\/"})",
                   kGoodFileEndpoint},
        ConfigCase{"file_extra_key", {}, R"({"gw_url": "wss://a/", "mode": "x"})",
                   Bad(kNotCompliant +
                       "unknown field \"mode\" (the only key allowed is \"gw_url\") at line 1, "
                       "column 24")},
        ConfigCase{"file_repeated_gw_url", {}, "{\n  \"gw_url\": \"wss://a/\",\n  \"gw_url\": \"wss://b/\"\n}",
                   Bad(kNotCompliant + "duplicate field \"gw_url\" at line 3, column 3")},
        ConfigCase{"file_missing_gw_url", {}, "{ }",
                   Bad(kNotCompliant + "missing field \"gw_url\" at line 1, column 3")},
        ConfigCase{"file_gw_url_not_string", {}, R"({"gw_url": 443})",
                   Bad(kNotCompliant +
                       "invalid type for \"gw_url\": expected a string, found a number at line 1, "
                       "column 12")},
        ConfigCase{"file_not_an_object", {}, R"(["wss://a/"])",
                   Bad(kNotCompliant +
                       "expected an object with the single key \"gw_url\", found an array at line "
                       "1, column 1")},
        ConfigCase{"file_deeply_nested", {}, nested_arrays(100000),
                   Bad(kNotCompliant +
                       "expected an object with the single key \"gw_url\", found an array at line "
                       "1, column 1")},
        ConfigCase{"file_trailing_text", {}, kGoodFile + " x",
                   Bad(kNotCompliant + "parse error at line 1, column ", true)},
        ConfigCase{"file_trailing_comma", {}, "{\n  \"gw_url\": \"wss://a/\",\n}",
                   Bad(kNotCompliant + "parse error at line 3, column 1", true)},
        ConfigCase{"file_empty", {}, "", Bad(kNotCompliant + "parse error at line 1, column 1", true)},
        ConfigCase{"file_bom_not_leading", {}, " \xEF\xBB\xBF" + kGoodFile,
                   Bad(kNotCompliant + "parse error at line 1, column 2", true)},
        ConfigCase{"file_is_a_directory", {}, kDirectory,
                   Bad("读不了网关配置文件 {file}：Is a directory")},
        ConfigCase{"file_not_utf8", {}, "{\"gw_url\": \"wss://a/\xC0\xAF\"}",
                   Bad("读不了网关配置文件 {file}：the content is not valid UTF-8")},
        ConfigCase{"file_empty_address", {}, R"({"gw_url": ""})",
                   Bad(not_url("relative URL without a scheme") + kFromFile)},
        ConfigCase{"file_insecure_address", {}, R"({"gw_url": "http://10.1.2.3:8000"})",
                   Insecure(insecure("10.1.2.3", "http") + kFromFile)},
        ConfigCase{"file_query_address", {}, R"({"gw_url": "wss://gw.example.com/?"})",
                   Bad(kQueryOrFragment + kFromFile)}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return std::string(p.param.name); });

TEST(GatewaySetting, KeepsTheValueAsRead) {
  platform::MapEnv env;
  env.set("GW_URL", "  https://gw.example.com/  ");
  auto from_env = resolve_gateway_setting(env, std::nullopt);
  ASSERT_TRUE(from_env.ok());
  EXPECT_EQ(from_env->value, "  https://gw.example.com/  ");
  EXPECT_EQ(from_env->source, "env");

  TempDir dir;
  std::ofstream(dir.path() / "gateway.json") << R"({"gw_url": " wss://gw.example.com "})";
  auto from_file = resolve_gateway_setting(platform::MapEnv{}, dir.path());
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_file->value, " wss://gw.example.com ");
  EXPECT_EQ(from_file->source, "file");
}

TEST(GatewaySetting, UnknownExecutableDirectoryMeansNoFile) {
  auto setting = resolve_gateway_setting(platform::MapEnv{}, std::nullopt);
  ASSERT_TRUE(setting.ok());
  EXPECT_EQ(setting->value, "ws://127.0.0.1:8000/v1/session");
  EXPECT_EQ(setting->source, "default");
}

TEST(GatewaySetting, ExecutableDirectoryHoldsThisTest) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(fs::is_regular_file(*dir / "gateway_address_test")) << dir->string();
}

TEST(GatewayEndpoint, SettingErrorPassesThroughUnchanged) {
  GatewaySettingResult failed = err(GatewayConfigError{"读不了网关配置文件 /x/gateway.json：Is a directory",
                                                       "bad_gateway_url"});
  auto endpoint = resolve_gateway_endpoint(failed);
  ASSERT_FALSE(endpoint.ok());
  EXPECT_EQ(endpoint.error().message, "读不了网关配置文件 /x/gateway.json：Is a directory");
  EXPECT_EQ(endpoint.error().code, "bad_gateway_url");
}

}  // namespace
}  // namespace orv::gateway
