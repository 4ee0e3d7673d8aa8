#pragma once
// A request that produced no usable reply, as the HTTP client reports it, and its mapping to the
// GwError of a gateway call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/gw_error.hpp"

namespace orv::gateway {

enum class TransportErrorKind {
  tls_certificate,  // the server's certificate was rejected
  tls_handshake,    // any other TLS failure
  timeout,          // the whole-exchange time-out elapsed
  cancelled,        // stopped by the caller or by the client's shutdown
  other,            // refused, unresolvable, a URL the client will not request, ...
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::other;
  // The libraries' description: for a rejected certificate the TLS library's name of the problem
  // ("certificate has expired"), otherwise the HTTP client's error text. Never holds a header.
  std::string detail;
  // True when the reply's status and headers had arrived and the body then broke off (a time-out
  // or a cut connection while reading it); `status` is then that reply's status.
  bool reply_started = false;
  std::uint16_t status = 0;
};

// The sentence for a TLS failure, or nothing when the failure was not one.
std::optional<std::string> tls_error_text(const TransportError& error);

// A failed send as a GwError with status 0; `url` names what was requested, `timeout_s` is the
// time-out that was set.
GwError map_transport_error(const TransportError& error, std::string_view url, std::uint64_t timeout_s);

// The reason that goes with code "tls_failed": the TLS sentence and the URL.
std::string tls_failed_reason(std::string_view tls_text, std::string_view url);

}  // namespace orv::gateway
