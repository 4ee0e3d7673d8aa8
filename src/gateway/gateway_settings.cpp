/*
 * Turns the configured gateway address into a validated endpoint. resolve_gateway_setting picks
 * GW_URL, then gateway.json beside the executable, then the built-in default. parse_gateway_url
 * checks that URL and derives both the WebSocket URL and the HTTP base from it.
 * resolve_gateway_endpoint joins the two steps and marks errors whose address came from the file.
 * gateway_setting and gateway_endpoint keep each result in a function-local static, so the
 * environment and file are read once and the endpoint always derives from the cached setting.
 */
#include "gateway/gateway_settings.hpp"

#include <system_error>

#include "gateway/gateway_file.hpp"
#include "json/utf8.hpp"

namespace orv::gateway {
namespace {

constexpr std::string_view kSessionSuffix = "/v1/session";

// Every malformed-address failure gets the code "bad_gateway_url"; only a plain scheme to a
// non-loopback host gets "insecure_gateway".
GatewayConfigError bad_url(std::string message) {
  return GatewayConfigError{std::move(message), "bad_gateway_url"};
}

// The URL's path without trailing slashes, then without one "/v1/session" at its end.
std::string prefix_of(const Url& url) {
  std::string path = url.pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Example: path "/base/v1/session/" loses its slash and then the suffix, giving "/base"; "/"
  // gives "". Only one suffix is cut, so "/v1/session/v1/session" gives "/v1/session".
  if (std::string_view(path).ends_with(kSessionSuffix)) path.resize(path.size() - kSessionSuffix.size());
  return path;
}

std::string host_and_port(const Url& url) {
  // An IPv6 host is put in brackets so the port's colon stays unambiguous, e.g. "[::1]:8000"; the
  // port is appended only when the parsed URL holds one.
  std::string out = (url.host && url.host->kind == UrlHost::Kind::Ipv6)
                        ? "[" + format_ipv6_address(url.host->ipv6) + "]"
                        : url.hostname();
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace

bool is_loopback_host(const Url& url) {
  if (!url.host) return false;
  const UrlHost& host = *url.host;
  switch (host.kind) {
    // The first octet sits in the top byte, so any 127.x.y.z address matches.
    case UrlHost::Kind::Ipv4: return (host.ipv4 >> 24) == 127;
    case UrlHost::Kind::Ipv6: {
      const auto& p = host.ipv6;
      // The address is eight 16-bit pieces: all zero but the last 1 is ::1, and ::ffff:w.x.y.z
      // with w equal to 127 (the high byte of p[6]) is an IPv4-mapped loopback.
      bool zero_head = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
      if (zero_head && p[5] == 0 && p[6] == 0 && p[7] == 1) return true;
      return zero_head && p[5] == 0xFFFF && (p[6] >> 8) == 127;
    }
    case UrlHost::Kind::Domain:
    case UrlHost::Kind::Opaque: {
      std::string_view name = host.text;
      while (!name.empty() && name.back() == '.') name.remove_suffix(1);
      // "localhost" is 9 characters; after trailing dots are dropped the name is compared after
      // ASCII lowercasing, so "LocalHost.." matches.
      if (name.size() != 9) return false;
      for (std::size_t i = 0; i < 9; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "localhost"[i]) return false;
      }
      return true;
    }
  }
  return false;
}

GatewayEndpointResult parse_gateway_url(std::string_view text) {
  // Surrounding whitespace is tolerated here, while the setting itself keeps GW_URL untrimmed.
  auto parsed = parse_url(platform::trim_view(text));
  if (!parsed) return err(bad_url("网关地址不合法（GW_URL）：" + parsed.error()));
  const Url& url = *parsed;
  if (!url.username.empty() || !url.password.empty()) {
    return err(bad_url("网关地址里不许带账号或口令（GW_URL）。登录在界面上做，凭据只放在内存里。"));
  }
  if (url.query || url.fragment) {
    return err(bad_url("网关地址不许带查询串或 #（GW_URL）：只写 协议://主机[:端口][/前缀]。"));
  }
  if (!url.host || url.hostname().empty()) return err(bad_url("网关地址缺主机名（GW_URL）。"));

  GatewayEndpoint endpoint;
  std::string ws_scheme;
  std::string http_scheme;
  if (url.scheme == "https" || url.scheme == "wss") {
    ws_scheme = "wss";
    http_scheme = "https";
    endpoint.secure = true;
    endpoint.loopback = is_loopback_host(url);
  } else if (url.scheme == "http" || url.scheme == "ws") {
    if (!is_loopback_host(url)) {
      return err(GatewayConfigError{
          "网关 " + url.hostname() + " 不是本机地址，却配置成了明文 " + url.scheme +
              "://。口令和登录凭据会在网络上以明文传输，桌面端拒绝连接（什么都没发出去）。请把 "
              "GW_URL 改成 https:// 或 wss:// 开头的地址。",
          "insecure_gateway"});
    }
    ws_scheme = "ws";
    http_scheme = "http";
    endpoint.loopback = true;
  } else {
    return err(bad_url("网关地址的协议只能是 https / wss（本机开发可用 http / ws），不认识「" +
                       url.scheme + "」（GW_URL）。"));
  }
  const std::string authority = host_and_port(url);
  const std::string prefix = prefix_of(url);
  endpoint.ws_url = ws_scheme + "://" + authority + prefix + std::string(kSessionSuffix);
  endpoint.http_base = http_scheme + "://" + authority + prefix;
  return endpoint;
}

GatewaySettingResult resolve_gateway_setting(const platform::Env& env,
                                             const std::optional<std::filesystem::path>& exe_dir) {
  std::optional<std::string> from_env = env.get("GW_URL");
  // A GW_URL that is not valid UTF-8 is treated as unset, falling through to the file or the
  // default rather than failing.
  if (from_env && !json::is_valid_utf8(*from_env)) from_env.reset();
  // A set variable wins; the file is then not even read, so its errors never show.
  if (from_env && !platform::trim_view(*from_env).empty()) {
    return GatewaySetting{std::move(*from_env), "env"};
  }
  const GatewaySetting fallback{std::string(kDefaultGatewayUrl), "default"};
  // With no known executable directory no file is looked for, and the default applies.
  if (!exe_dir || exe_dir->empty()) return fallback;

  const std::filesystem::path path = *exe_dir / "gateway.json";
  GatewayFile file = read_gateway_file(path);
  switch (file.state) {
    // Only a missing file falls back silently; an unreadable or malformed file is an error, not a
    // reason to use the default.
    case GatewayFile::State::Absent: return fallback;
    case GatewayFile::State::Unreadable:
      return err(bad_url("读不了网关配置文件 " + path.string() + "：" + file.error));
    case GatewayFile::State::Read: break;
  }
  auto gw_url = parse_gateway_file(file.text);
  if (!gw_url) {
    return err(bad_url("网关配置文件 " + path.string() +
                       " 不合规（只许 {\"gw_url\": \"wss://…\"} 一个键）：" + gw_url.error()));
  }
  return GatewaySetting{std::move(gw_url).value(), "file"};
}

GatewayEndpointResult resolve_gateway_endpoint(const GatewaySettingResult& setting) {
  if (!setting) return err(setting.error());
  GatewayEndpointResult endpoint = parse_gateway_url(setting->value);
  // Errors from GW_URL or the default stay as they are; only an address from the file gets a note
  // naming gateway.json.
  if (!endpoint && setting->source == "file") {
    endpoint.error().message += "（这个地址来自程序目录下的 gateway.json）";
  }
  return endpoint;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // This relies on the Linux /proc link; any failure leaves the directory unknown, which makes the
  // setting skip the file.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty()) return std::nullopt;
  return dir;
}

const GatewaySettingResult& gateway_setting() {
  // A static local is initialised once even under concurrent first calls, and an error result is
  // kept as well.
  static const GatewaySettingResult setting =
      resolve_gateway_setting(platform::process_env(), executable_dir());
  return setting;
}

const GatewayEndpointResult& gateway_endpoint() {
  // Built from the cached setting, so the endpoint and the setting reported by --gateway-info
  // always agree.
  static const GatewayEndpointResult endpoint = resolve_gateway_endpoint(gateway_setting());
  return endpoint;
}

}  // namespace orv::gateway
