/*
 * Builds a throw-away certificate authority and a server certificate signed by it, in memory. Both
 * come from the same helper, which fills in, names, extends and finally signs a certificate; the
 * CA must exist first, because the server certificate takes its issuer name, key identifier and
 * signature from it. OpenSSL calls pass through a check that turns failure into an exception.
 */
#include "support/tls_fixture.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace support {
namespace {

void check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string("OpenSSL failed to ") + what);
}

// The caller owns the returned key.
EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key != nullptr, "make a key");
  return key;
}

// A certificate for `common_name` and `key`, signed by `issuer` with `issuer_key`, or by itself
// when `issuer` is null. `extensions` are (extension, value) pairs in openssl.cnf syntax.
X509* newCertificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                     long serial, std::initializer_list<std::pair<int, const char*>> extensions) {
  // The caller owns the returned certificate; key and issuer stay with their owners, as
  // X509_set_pubkey takes a reference of its own.
  X509* cert = X509_new();
  check(cert != nullptr, "make a certificate");
  // The validity runs from one hour ago, which tolerates a clock slightly behind, to 24 hours
  // ahead.
  check(X509_set_version(cert, X509_VERSION_3) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr &&
            X509_set_pubkey(cert, key) == 1,
        "fill in a certificate");
  // This points into the certificate, so adding an entry changes the certificate itself and the
  // name must not be freed.
  X509_NAME* subject = X509_get_subject_name(cert);
  // The common name is added before the issuer is set: a self-signed certificate copies its own
  // subject as issuer, which would still be empty the other way round.
  check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1 &&
            X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1,
        "name a certificate");
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extension values are worked out from these certificates: "hash" digests the subject's public
  // key, so the key must be set by now, and "keyid" copies the issuer's subject key identifier, so
  // the issuer must carry one.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "add a certificate extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's length, hence the test for more than 0.
  check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign a certificate");
  return cert;
}

std::string toPem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "write a certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, which is freed on return, so the bytes are copied out by length.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates::TestCertificates(const std::string& server_names) {
  ca_key_.reset(newKey());
  ca_cert_.reset(newCertificate("Tarnwick Test CA", ca_key_.get(), nullptr, nullptr, 1,
                                {{NID_basic_constraints, "critical,CA:TRUE"},
                                 {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                 {NID_subject_key_identifier, "hash"}}));
  server_key_.reset(newKey());
  // The serial differs from the CA's 1, since issuer and serial together identify a certificate
  // and both have the same issuer. CA:FALSE keeps this certificate from being accepted as an
  // issuer.
  server_cert_.reset(newCertificate("127.0.0.1", server_key_.get(), ca_cert_.get(), ca_key_.get(),
                                    2,
                                    {{NID_basic_constraints, "CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, server_names.c_str()},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid"}}));
  // Only the CA certificate is exported as PEM: it is what a client needs to verify the server,
  // and it contains no private key.
  ca_pem_ = toPem(ca_cert_.get());
}

}  // namespace support
