/*
 * Builds the process's TLS client settings and applies them to OpenSSL contexts and connections.
 * build initialises the library, optionally reads the PEM file named by GW_TLS_CA_FILE, and keeps
 * each CERTIFICATE block as an owned X509 root. It then checks on a throwaway SSL_CTX that the TLS
 * 1.2 to 1.3 range is accepted. apply and configure_context later push the version range, peer
 * verification and those roots into a context, and configure_connection sets SNI and the expected
 * host for each connection. Failure paths turn OpenSSL's error queue into text with
 * take_openssl_error, which also empties it.
 */
#include "gateway/tls_config.hpp"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "gateway/tls_provider.hpp"
#include "json/utf8.hpp"

namespace orv::gateway {
namespace {

constexpr std::string_view kCaFileVar = "GW_TLS_CA_FILE";

// inet_pton returns 1 only for a plain IPv4 or IPv6 literal, and 16 bytes hold either address; a
// bracketed form such as "[::1]" does not count.
bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Makes `param` accept only certificates issued for `host` (a DNS name or an IP literal).
bool expect_host(X509_VERIFY_PARAM* param, std::string_view host) {
  const std::string h(host);
  // An IP literal is matched against the certificate's IP addresses, not its names.
  if (is_ip_literal(h)) return X509_VERIFY_PARAM_set1_ip_asc(param, h.c_str()) == 1;
  // A wildcard may only stand for a whole label, so "*.a.test" can match but "w*.a.test" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, h.data(), h.size()) == 1;
}

struct FileRead {
  std::string bytes;
  std::string open_error;  // set: the file could not be opened
  std::string read_error;  // set: it opened, but reading failed
};

FileRead read_whole_file(const std::string& path) {
  FileRead r;
  // The "e" mode asks the C library for close-on-exec, so the descriptor is not inherited by child
  // processes.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) {
    r.open_error = std::error_code(errno, std::generic_category()).message();
    return r;
  }
  char buf[8192];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    r.bytes.append(buf, n);
    // A short read ends the loop, whether at end of file or on an error; ferror tells the two
    // apart, and bytes read before an error stay in `bytes`.
    if (n < sizeof buf) {
      if (std::ferror(f) != 0) r.read_error = std::error_code(errno, std::generic_category()).message();
      break;
    }
  }
  std::fclose(f);
  return r;
}

struct PemCertificates {
  std::vector<std::string> der;
  std::string error;  // set: a malformed block
};

// The DER bytes of every CERTIFICATE block, in file order; blocks with other labels are skipped.
PemCertificates certificate_blocks(const std::string& text) {
  PemCertificates out;
  // Stale entries are dropped first, so an error seen after the loop belongs to this parse.
  ERR_clear_error();
  // A read-only view over `text`, which outlives it because the BIO is freed before returning.
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (bio == nullptr) {
    out.error = take_openssl_error();
    return out;
  }
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
      // Peeked rather than taken, so take_openssl_error below can still turn it into text.
      const unsigned long e = ERR_peek_last_error();
      // No further "-----BEGIN" line: the end of the blocks, not a fault.
      if (e != 0 && !(ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE)) {
        out.error = take_openssl_error();
      }
      ERR_clear_error();
      break;
    }
    // PEM_read_bio allocates name, header and data for every block, so they are freed each time,
    // including for skipped labels such as a key block.
    if (std::string_view(name) == PEM_STRING_X509) {
      out.der.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  return out;
}

}  // namespace

// Only the latest entry is used. ERR_reason_error_string gives the bare reason, and when none is
// registered ERR_error_string_n writes the generic line, cut to fit 256 bytes.
std::string take_openssl_error() {
  const unsigned long e = ERR_peek_last_error();
  std::string text;
  if (e != 0) {
    const char* reason = ERR_reason_error_string(e);
    if (reason != nullptr) {
      text = reason;
    } else {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      text = buf;
    }
  }
  ERR_clear_error();
  return text;
}

// Lets unique_ptr release each root with X509_free when the configuration is destroyed.
void TlsClientConfig::X509Free::operator()(X509* x) const { X509_free(x); }

TlsClientConfig::TlsClientConfig(std::vector<X509Ptr> roots) : roots_(std::move(roots)) {}
TlsClientConfig::~TlsClientConfig() = default;

TlsConfigResult TlsClientConfig::build(const platform::Env& env) {
  // Runs before any other OpenSSL call in build.
  install_crypto_provider();

  std::vector<X509Ptr> roots;
  const std::optional<std::string> raw = env.get(kCaFileVar);
  // An unset, non-UTF-8 or blank variable means no extra roots rather than an error.
  const bool usable = raw && json::is_valid_utf8(*raw) && !platform::trim_view(*raw).empty();
  if (usable) {
    const std::string& value = *raw;
    // The path is trimmed for opening, but the error texts quote the value exactly as set.
    const FileRead file = read_whole_file(std::string(platform::trim_view(value)));
    if (!file.open_error.empty()) return err("读不了 GW_TLS_CA_FILE（" + value + "）：" + file.open_error);
    const std::string not_pem = "GW_TLS_CA_FILE（" + value + "）不是合法的 PEM 证书：";
    if (!file.read_error.empty()) return err(not_pem + file.read_error);
    PemCertificates blocks = certificate_blocks(file.bytes);
    if (!blocks.error.empty()) return err(not_pem + blocks.error);
    // A readable PEM file without any CERTIFICATE block fails instead of silently adding nothing.
    if (blocks.der.empty()) return err("GW_TLS_CA_FILE（" + value + "）里一张证书都没有。");
    for (const std::string& der : blocks.der) {
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      // d2i_X509 advances `p`; each string holds exactly one block's DER. On failure, the roots
      // parsed so far are freed by their unique_ptrs as `roots` goes out of scope.
      X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (cert == nullptr) return err("证书验证器初始化失败：" + take_openssl_error());
      roots.emplace_back(cert);
    }
  }

  // The library's own consistency check of the settings every connection will use.
  SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
  // A null probe short-circuits to false, and SSL_CTX_free accepts null, so both outcomes are
  // released.
  const bool consistent = probe != nullptr && SSL_CTX_set_min_proto_version(probe, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_max_proto_version(probe, TLS1_3_VERSION) == 1;
  SSL_CTX_free(probe);
  if (!consistent) return err("TLS 配置失败：" + take_openssl_error());

  // Built with new because the constructor is private and std::make_shared could not call it.
  return std::shared_ptr<const TlsClientConfig>(new TlsClientConfig(std::move(roots)));
}

bool TlsClientConfig::apply(SSL_CTX* ctx, std::string_view host) const {
  // Later steps still run when the version range fails, so verification and roots are installed
  // anyway, but the result stays false.
  bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1;
  // Keeps whatever verify callback the context already has and only turns peer verification on.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(ctx));
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  // A root that the store already holds (a reused store) is not an error.
  for (const X509Ptr& root : roots_) X509_STORE_add_cert(store, root.get());
  // An empty host skips the name check; configure_context relies on this so it fixes no name on a
  // shared context.
  if (ok && !host.empty()) ok = expect_host(SSL_CTX_get0_param(ctx), host);
  // Drops the leftovers, such as duplicate-root entries, so they cannot be read as the cause of a
  // later failure.
  ERR_clear_error();
  return ok;
}

Result<void, std::string> TlsClientConfig::configure_context(SSL_CTX* ctx) const {
  // System roots are loaded first, and apply then adds the extra roots to the same store.
  if (SSL_CTX_set_default_verify_paths(ctx) != 1 || !apply(ctx, {})) {
    return err("TLS 配置失败：" + take_openssl_error());
  }
  return Ok{};
}

bool TlsClientConfig::configure_connection(SSL* ssl, std::string_view host) {
  // Copied so c_str() gives a terminated string for the C calls.
  const std::string h(host);
  // SSL_set_tlsext_host_name without its C cast.
  if (!is_ip_literal(h) &&
      SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(h.c_str())) != 1) {
    // SNI is sent only for names; a host name the library refuses fails the connection setup.
    return false;
  }
  // Turns verification on for this connection itself, whatever the context's setting.
  SSL_set_verify(ssl, SSL_VERIFY_PEER, SSL_get_verify_callback(ssl));
  // Writes into the connection's own parameters, so each connection of one context can check a
  // different host.
  return expect_host(SSL_get0_param(ssl), host);
}

const TlsConfigResult& tls_client_config() {
  // A function-local static: built once with thread-safe initialisation, and a failed build is
  // kept and returned on every later call.
  static const TlsConfigResult config = TlsClientConfig::build(platform::process_env());
  return config;
}

}  // namespace orv::gateway
