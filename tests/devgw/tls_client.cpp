/*
 * Runs one TLS client exchange with OpenSSL on a socket that is already connected. It builds a
 * context limited to the chosen versions and given roots, with peer verification on and either an
 * IP or a host-name check. After the handshake it records the verify result and protocol, writes
 * the request once and reads until the server closes or the 10 second receive timeout fires.
 * Failures return early with an error text, and the context and session are freed by the
 * unique_ptr deleters.
 */
#include "devgw/tls_client.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>

namespace orv::devgw::test {
namespace {

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

// Adds every certificate found in the PEM to the context's store and reports whether any was
// added. The loop ends when PEM reading fails at the end of the data, which queues an error, hence
// the ERR_clear_error.
bool add_roots(SSL_CTX* ctx, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  bool any = false;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The call comes before `|| any`, so each later certificate is still added after the first
    // success.
    any = X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert) == 1 || any;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  return any;
}

// Formats the oldest queued OpenSSL error into at most 256 bytes.
std::string last_error() {
  char text[256] = {0};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

}  // namespace

TlsOutcome tls_exchange(int fd, const TlsClientOptions& options, const std::string& request) {
  TlsOutcome out;
  timeval limit{10, 0};  // a silent server fails the test instead of hanging it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  // With version 0 the range is TLS 1.2 to 1.3. A nonzero version pins both bounds to that one
  // protocol.
  SSL_CTX_set_min_proto_version(ctx.get(), options.version ? options.version : TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), options.version ? options.version : TLS1_3_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (options.ca_pem && !add_roots(ctx.get(), *options.ca_pem)) {
    out.error = "no CA certificate in the PEM";
    return out;
  }
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  // If host parses as an IP literal, only the address is checked. Otherwise the parse error is
  // cleared, SNI is set and the host name is checked.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, options.host.c_str()) != 1) {
    ERR_clear_error();
    // SSL_set_tlsext_host_name without the macro's C cast.
    SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(options.host.c_str()));
    SSL_set1_host(ssl.get(), options.host.c_str());
  }
  SSL_set_fd(ssl.get(), fd);

  if (SSL_connect(ssl.get()) != 1) {
    // The verify result is read even after a failed handshake, so callers can see why the chain
    // was refused.
    out.verify_result = SSL_get_verify_result(ssl.get());
    out.error = last_error();
    return out;
  }
  out.handshake_ok = true;
  out.verify_result = SSL_get_verify_result(ssl.get());
  out.protocol = SSL_get_version(ssl.get());

  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) {
    out.error = "write: " + last_error();
    return out;
  }
  char buf[16384];
  for (;;) {
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) break;  // closed (with or without close_notify) or timed out
    out.reply.append(buf, static_cast<std::size_t>(n));
  }
  ERR_clear_error();
  return out;
}

}  // namespace orv::devgw::test
