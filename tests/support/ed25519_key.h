#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace support {

// A fresh Ed25519 key pair, for signing release files in tests.
class Ed25519Key {
 public:
  Ed25519Key();
  // The public key as the program takes it: the 32 raw bytes in base64.
  std::string PublicKeyBase64() const;
  // The 64 raw bytes of the signature of `message`.
  std::string Sign(std::string_view message) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace support
