/*
 * Turns a TransportError into a gateway call's GwError, always with status 0. TLS failures are
 * checked first and become tls_failed with the URL and advice. A time-out becomes client_timeout
 * naming the seconds waited. Every other kind, cancelled included, becomes unreachable naming the
 * URL.
 */
#include "gateway/transport_error.hpp"

namespace orv::gateway {

std::optional<std::string> tls_error_text(const TransportError& error) {
  switch (error.kind) {
    case TransportErrorKind::tls_certificate:
      return "网关的证书不被信任（" + error.detail + "）";
    case TransportErrorKind::tls_handshake:
      return "与网关的 TLS 握手失败（" + error.detail + "）";
    // timeout, cancelled and other are not TLS failures.
    default:
      return std::nullopt;
  }
}

std::string tls_failed_reason(std::string_view tls_text, std::string_view url) {
  std::string reason(tls_text);
  reason += "：";
  reason += url;
  reason +=
      "。连接已拒绝，不会改用明文重试。确认网关的证书由受信任的机构签发、主机名与地址一致、未过期；"
      "使用私有 CA 时在 GW_TLS_CA_FILE 指定它的根证书。";
  return reason;
}

GwError map_transport_error(const TransportError& error, std::string_view url, std::uint64_t timeout_s) {
  if (auto tls = tls_error_text(error)) return GwError{"tls_failed", tls_failed_reason(*tls, url), 0};
  if (error.kind == TransportErrorKind::timeout) {
    return GwError{"client_timeout",
                   "等了 " + std::to_string(timeout_s) + "s 网关没有回应。确认网关没有卡住后重试。", 0};
  }
  std::string reason = "连不上网关 ";
  reason += url;
  reason += "。先启动网关：uv run uvicorn server.main:app，再回到这里重试。";
  return GwError{"unreachable", std::move(reason), 0};
}

}  // namespace orv::gateway
