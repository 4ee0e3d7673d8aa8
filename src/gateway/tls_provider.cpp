/*
 * Loads OpenSSL's SSL error strings exactly once per process, even when several threads call at
 * once.
 */
#include "gateway/tls_provider.hpp"

#include <mutex>

#include <openssl/ssl.h>

namespace orv::gateway {

void install_crypto_provider() {
  static std::once_flag once;
  std::call_once(once, [] { OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr); });
}

}  // namespace orv::gateway
