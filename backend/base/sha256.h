#pragma once

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>

namespace base {

// SHA-256 of bytes given piece by piece. One object per digest; not shared between threads.
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const char> bytes);
  // The digest as 64 lower-case hex digits; ends the object's use.
  std::string HexDigest();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace base
