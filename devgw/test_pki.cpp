// A private CA and a server leaf, made with OpenSSL for one test run. EC P-256 keys: fast to make.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "devgw/devgw.hpp"

namespace orv::devgw {
namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so every handle is freed on each early
// return below.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

// Null on failure; make_test_pki checks both keys.
KeyPtr make_key() { return KeyPtr(EVP_EC_gen("P-256")); }

bool random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // The first byte's top bit is the sign of a DER INTEGER; clearing it keeps the 128-bit serial
  // positive.
  bytes[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, Deleter<BN_free>> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  // Writes into the certificate's own serial field, so only the temporary BIGNUM needs freeing.
  return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool set_name(X509_NAME* name, const std::string& common_name) {
  const auto* cn = reinterpret_cast<const unsigned char*>(common_name.c_str());
  // Length -1 makes OpenSSL measure the text itself, and location -1 appends, so the name reads O
  // then CN.
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Orvanta test"),
                                    -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) == 1;
}

// Adds an extension written in OpenSSL's config syntax; only fixed texts go through here.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  // Without a config database only self-contained values can be expanded, which the fixed texts
  // passed here are.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject let "hash" and "keyid:always" read the right public keys; for the CA both
  // are itself.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // X509_add_ext stores a copy, so ext is freed here either way.
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Names are added as values, not parsed from a config string, so no name can smuggle in others.
Result<Ok, std::string> add_alt_names(X509* cert, const LeafOptions& options) {
  NamesPtr names(GENERAL_NAMES_new());
  if (!names) return err(std::string("out of memory"));
  for (const auto& dns : options.dns_names) {
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    // On either failure text may be null, which ASN1_IA5STRING_free accepts.
    if (!text || ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
      ASN1_IA5STRING_free(text);
      return err("bad DNS name: " + dns);
    }
    GENERAL_NAME* gn = GENERAL_NAME_new();
    if (!gn) {
      ASN1_IA5STRING_free(text);
      return err(std::string("out of memory"));
    }
    // set0 hands text to gn, and the push hands gn to names, so NamesPtr frees them on any later
    // return.
    GENERAL_NAME_set0_value(gn, GEN_DNS, text);
    sk_GENERAL_NAME_push(names.get(), gn);
  }
  for (const auto& ip : options.ip_addresses) {
    // Accepts IPv4 or IPv6 text and gives null for anything else.
    ASN1_OCTET_STRING* octets = a2i_IPADDRESS(ip.c_str());
    if (!octets) return err("bad IP address: " + ip);
    GENERAL_NAME* gn = GENERAL_NAME_new();
    if (!gn) {
      ASN1_OCTET_STRING_free(octets);
      return err(std::string("out of memory"));
    }
    GENERAL_NAME_set0_value(gn, GEN_IPADD, octets);
    sk_GENERAL_NAME_push(names.get(), gn);
  }
  // With no DNS names and no IPs the certificate gets no subject alternative name extension at
  // all.
  if (sk_GENERAL_NAME_num(names.get()) == 0) return Ok{};
  // add1 encodes the stack without taking it, so names is still freed by NamesPtr.
  if (X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1) {
    return err(std::string("cannot add the subject alternative names"));
  }
  return Ok{};
}

// not_before and not_after are seconds from now, negative for the past. Version 2 is X.509 v3
// (counted from zero), which extensions need.
CertPtr new_cert(EVP_PKEY* key, const std::string& common_name, long not_before, long not_after) {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !random_serial(cert.get()) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after) || X509_set_pubkey(cert.get(), key) != 1 ||
      !set_name(X509_get_subject_name(cert.get()), common_name)) {
    // The unique_ptr frees the half-built certificate.
    return nullptr;
  }
  return cert;
}

std::string to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  // The data points into the BIO's buffer and carries no terminator, so it is copied by length
  // before the BIO is freed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string to_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The key is written unencrypted: no cipher, no passphrase.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

Result<TestPki, std::string> make_test_pki(const LeafOptions& options) {
  KeyPtr ca_key = make_key();
  KeyPtr leaf_key = make_key();
  if (!ca_key || !leaf_key) return err(std::string("cannot make an EC P-256 key"));

  // Valid from an hour ago to two days ahead, which covers the leaf's non-expired window of an
  // hour ago to one day ahead.
  CertPtr ca = new_cert(ca_key.get(), "Orvanta test CA", -kHour, 2 * kDay);
  if (!ca) return err(std::string("cannot make the CA certificate"));
  // Self-signed: issuer is its own subject, and it is signed last so the signature covers the
  // extensions.
  if (X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return err(std::string("cannot sign the CA certificate"));
  }

  // An expired leaf runs from two days ago to one day ago, past already while the CA is still
  // valid.
  const long not_before = options.expired ? -2 * kDay : -kHour;
  const long not_after = options.expired ? -kDay : kDay;
  // The first DNS name doubles as the common name when there is one.
  const std::string leaf_cn = options.dns_names.empty() ? "Orvanta test server" : options.dns_names.front();
  CertPtr leaf = new_cert(leaf_key.get(), leaf_cn, not_before, not_after);
  if (!leaf) return err(std::string("cannot make the leaf certificate"));
  // Issuer name and authority key identifier both come from the CA, so a client can match the leaf
  // to it.
  if (X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_ext(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_ext(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
      !add_ext(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_ext(leaf.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      !add_ext(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always")) {
    return err(std::string("cannot set the leaf extensions"));
  }
  if (auto names = add_alt_names(leaf.get(), options); !names) return err(std::move(names).error());
  // Signed only after the alternative names are in, so they are covered.
  if (X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) == 0) return err(std::string("cannot sign the leaf"));

  TestPki pki;
  pki.ca_pem = to_pem(ca.get());
  pki.leaf.cert_chain_pem = to_pem(leaf.get());
  pki.leaf.key_pem = to_pem(leaf_key.get());
  // to_pem answers empty on any failure, so one empty text means a write failed.
  if (pki.ca_pem.empty() || pki.leaf.cert_chain_pem.empty() || pki.leaf.key_pem.empty()) {
    return err(std::string("cannot write PEM"));
  }
  return pki;
}

}  // namespace orv::devgw
