#pragma once

#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace net {

// The extra CA certificates named by kExtraCaBundleEnv, trusted on top of the system's store.
//
// Loaded once; immutable afterwards, so any number of threads may call AddTo at once.
class CaBundle {
 public:
  // Reads the file named by the environment, if any. A file that cannot be read or holds no
  // certificate is remembered as an error, so that every TLS connection fails and says why
  // rather than quietly trusting less than asked for.
  static CaBundle FromEnvironment();

  // True when the environment names a bundle, whether or not it could be read.
  bool configured() const { return configured_; }

  // Adds the certificates to `store` (adding one twice is harmless). Fails when the bundle could
  // not be loaded.
  base::Status AddTo(X509_STORE* store) const;

 private:
  struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
  };

  static CaBundle load(const std::string& path);

  bool configured_ = false;
  std::vector<std::unique_ptr<X509, X509Deleter>> certs_;
  std::optional<base::Error> error_;
};

}  // namespace net
