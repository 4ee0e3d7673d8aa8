#pragma once
// An OpenSSL client that verifies the server as the desktop does: peer check on, the given CA as
// the only root, host name (or IP address) checked (tests only).

#include <optional>
#include <string>

namespace orv::devgw::test {

struct TlsClientOptions {
  std::optional<std::string> ca_pem;  // none: an empty trust store
  std::string host = "localhost";     // SNI and the name checked; an IP literal is checked as an address
  int version = 0;                    // e.g. TLS1_2_VERSION to pin the protocol; 0: 1.2 or 1.3
};

struct TlsOutcome {
  bool handshake_ok = false;
  long verify_result = 0;  // X509_V_OK or the reason the server's chain was refused
  std::string protocol;    // "TLSv1.3"
  std::string reply;       // everything read after sending the request, until the server closed
  std::string error;
};

// Runs the handshake on the connected socket `fd`, then sends `request` and reads the reply.
TlsOutcome tls_exchange(int fd, const TlsClientOptions& options, const std::string& request);

}  // namespace orv::devgw::test
