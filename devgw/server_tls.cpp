/*
 * Builds the server TLS context from PEM strings. It allows only TLS 1.2 and 1.3 and disables
 * compression, then loads the certificate chain and key and checks that they belong together. Each
 * failure comes back as a message naming the step.
 */
#include "devgw/server_tls.hpp"

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>

namespace orv::devgw {

Result<std::shared_ptr<boost::asio::ssl::context>, std::string> make_server_tls(const TlsIdentity& identity) {
  namespace ssl = boost::asio::ssl;
  std::shared_ptr<ssl::context> ctx;
  try {
    // The context constructor throws on failure; here its error becomes a value.
    ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  } catch (const std::exception& e) {
    return err(std::string("TLS context: ") + e.what());
  }
  SSL_CTX* native = ctx->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    return err(std::string("TLS context: cannot limit the protocol versions"));
  }
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression);

  boost::system::error_code ec;
  ctx->use_certificate_chain(boost::asio::buffer(identity.cert_chain_pem), ec);
  if (ec) return err("TLS certificate chain: " + ec.message());
  ctx->use_private_key(boost::asio::buffer(identity.key_pem), ssl::context::pem, ec);
  if (ec) return err("TLS private key: " + ec.message());
  // Both loads succeed even for a key of another certificate; this check is what catches the
  // mismatch.
  if (SSL_CTX_check_private_key(native) != 1) {
    return err(std::string("TLS private key does not match the certificate"));
  }
  return ctx;
}

}  // namespace orv::devgw
