// The private CA and leaf: what a verifying client relies on.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "devgw/devgw.hpp"

namespace orv::devgw {
namespace {

// Deleter that lets unique_ptr release certificates with X509_free.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Parses the first PEM certificate, giving an empty Cert when none parses. The BIO is freed either
// way.
Cert read_cert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

// Verifies the leaf against the CA alone, as a TLS client checks a server.
int verify_as_server(const TestPki& pki) {
  Cert ca = read_cert(pki.ca_pem);
  Cert leaf = read_cert(pki.leaf.cert_chain_pem);
  X509_STORE* store = X509_STORE_new();
  // The CA is the store's only certificate, with no system roots, so success proves the leaf
  // chains to this CA.
  X509_STORE_add_cert(store, ca.get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr);
  // The TLS server purpose also makes the leaf's key usage for server authentication part of the
  // check.
  X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
  // On failure, returns the verifier's specific X509_V_ERR code so tests can match the exact
  // reason.
  int result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return result;
}

TEST(DevgwTestPki, LeafChainsToTheCaForServerUse) {
  auto pki = make_test_pki();
  ASSERT_TRUE(pki.ok()) << pki.error();
  EXPECT_EQ(verify_as_server(*pki), X509_V_OK);

  Cert ca = read_cert(pki->ca_pem);
  ASSERT_TRUE(ca);
  // X509_check_ca gives 1 for a v3 CA certificate; the leaf must give 0.
  EXPECT_EQ(X509_check_ca(ca.get()), 1);
  EXPECT_TRUE(X509_get_key_usage(ca.get()) & KU_KEY_CERT_SIGN);

  Cert leaf = read_cert(pki->leaf.cert_chain_pem);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(X509_check_ca(leaf.get()), 0);
  EXPECT_TRUE(X509_get_extended_key_usage(leaf.get()) & XKU_SSL_SERVER);
  // X509 version numbers start at zero.
  EXPECT_EQ(X509_get_version(leaf.get()), 2);  // v3

  BIO* bio = BIO_new_mem_buf(pki->leaf.key_pem.data(), static_cast<int>(pki->leaf.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(key, nullptr);
  // The private key must match the leaf's public key.
  EXPECT_EQ(X509_check_private_key(leaf.get(), key), 1);
  EVP_PKEY_free(key);

  // Valid now, for about a day.
  EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(leaf.get())), 0);
  EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(leaf.get())), 0);
  time_t in_two_days = time(nullptr) + 2 * 24 * 3600;
  // Expiry must come before now plus 172800 seconds (two days), bounding the lifetime.
  EXPECT_LT(X509_cmp_time(X509_get0_notAfter(leaf.get()), &in_two_days), 0);
}

TEST(DevgwTestPki, LeafCarriesExactlyTheNamesAsked) {
  auto pki = make_test_pki({.dns_names = {"gw.test", "alt.gw.test"}, .ip_addresses = {"127.0.0.2", "::1"}});
  ASSERT_TRUE(pki.ok()) << pki.error();
  Cert leaf = read_cert(pki->leaf.cert_chain_pem);
  // Only the asked names match, so localhost is not added when names are given.
  for (const char* host : {"gw.test", "alt.gw.test"}) EXPECT_EQ(X509_check_host(leaf.get(), host, 0, 0, nullptr), 1) << host;
  for (const char* host : {"localhost", "other.test"}) EXPECT_EQ(X509_check_host(leaf.get(), host, 0, 0, nullptr), 0) << host;
  for (const char* ip : {"127.0.0.2", "::1"}) EXPECT_EQ(X509_check_ip_asc(leaf.get(), ip, 0), 1) << ip;
  EXPECT_EQ(X509_check_ip_asc(leaf.get(), "127.0.0.1", 0), 0);
}

TEST(DevgwTestPki, ExpiredLeafEndedYesterday) {
  auto pki = make_test_pki({.dns_names = {"localhost"}, .ip_addresses = {}, .expired = true});
  ASSERT_TRUE(pki.ok()) << pki.error();
  // With expired set, the leaf's end date is already past, so verification fails for that reason
  // alone.
  EXPECT_EQ(verify_as_server(*pki), X509_V_ERR_CERT_HAS_EXPIRED);
  Cert leaf = read_cert(pki->leaf.cert_chain_pem);
  EXPECT_LT(X509_cmp_current_time(X509_get0_notAfter(leaf.get())), 0);
}

TEST(DevgwTestPki, EachRunMakesItsOwnCa) {
  auto a = make_test_pki();
  auto b = make_test_pki();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->ca_pem, b->ca_pem);
  // Pairs b's CA with a's leaf. Since each call makes its own CA, this chain must not verify.
  TestPki mixed{b->ca_pem, a->leaf};
  EXPECT_NE(verify_as_server(mixed), X509_V_OK);
}

TEST(DevgwTestPki, BadIpAddressIsAnError) {
  // 300 is outside the 0 to 255 range of an IPv4 octet, so this is not an address and the error
  // names it.
  auto pki = make_test_pki({.dns_names = {"localhost"}, .ip_addresses = {"300.1.1.1"}});
  ASSERT_FALSE(pki.ok());
  EXPECT_EQ(pki.error(), "bad IP address: 300.1.1.1");
}

}  // namespace
}  // namespace orv::devgw
