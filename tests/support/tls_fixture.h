#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace support {

// A throw-away certificate authority and a server certificate it signed, made with OpenSSL when
// the object is built (valid from an hour ago for a day). Throws std::runtime_error if OpenSSL
// fails.
class TestCertificates {
 public:
  // `server_names` is the server certificate's subjectAltName, in openssl.cnf syntax.
  explicit TestCertificates(const std::string& server_names = "IP:127.0.0.1,DNS:localhost");

  const std::string& ca_pem() const { return ca_pem_; }  // the CA certificate, PEM
  X509* server_cert() const { return server_cert_.get(); }
  EVP_PKEY* server_key() const { return server_key_.get(); }

 private:
  struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };

  std::unique_ptr<EVP_PKEY, KeyFree> ca_key_;
  std::unique_ptr<X509, X509Free> ca_cert_;
  std::unique_ptr<EVP_PKEY, KeyFree> server_key_;
  std::unique_ptr<X509, X509Free> server_cert_;
  std::string ca_pem_;
};

}  // namespace support
