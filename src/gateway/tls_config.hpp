#pragma once
// The one TLS client configuration of the process: the system trust store plus the CERTIFICATE
// blocks of the PEM file named by GW_TLS_CA_FILE, TLS 1.2 and 1.3 only, peer and host name always
// verified. It configures OpenSSL contexts for libcurl (through its SSL context callback) and for
// our own TLS streams.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "base/result.hpp"
#include "platform/env.hpp"

namespace orv::gateway {

class TlsClientConfig;
// The configuration, or the text of the failure that prevented building it.
using TlsConfigResult = Result<std::shared_ptr<const TlsClientConfig>, std::string>;

class TlsClientConfig {
 public:
  // Reads GW_TLS_CA_FILE from `env`; the failure texts quote the variable's value as set.
  static TlsConfigResult build(const platform::Env& env);

  ~TlsClientConfig();
  TlsClientConfig(const TlsClientConfig&) = delete;
  TlsClientConfig& operator=(const TlsClientConfig&) = delete;

  std::size_t extra_root_count() const { return roots_.size(); }

  // For a context whose store already holds the system roots (libcurl loads them itself): the
  // protocol versions, peer verification, the extra roots and, when `host` is not empty, the host
  // name (or IP literal) the certificate must be issued for. False when OpenSSL refused a step.
  bool apply(SSL_CTX* ctx, std::string_view host) const;

  // For a context of our own: everything `apply` does without a host, plus the system store.
  Result<void, std::string> configure_context(SSL_CTX* ctx) const;
  // For one connection of such a context: SNI (names only) and the host check for `host`.
  static bool configure_connection(SSL* ssl, std::string_view host);

 private:
  struct X509Free {
    void operator()(X509* x) const;
  };
  using X509Ptr = std::unique_ptr<X509, X509Free>;

  explicit TlsClientConfig(std::vector<X509Ptr> roots);

  std::vector<X509Ptr> roots_;
};

// The process-wide configuration: built from the process environment on first use (concurrent
// first users wait), then kept for the life of the process, a failure included.
const TlsConfigResult& tls_client_config();

// The OpenSSL error queue's latest entry as text (empty when the queue is empty); clears the queue.
std::string take_openssl_error();

}  // namespace orv::gateway
