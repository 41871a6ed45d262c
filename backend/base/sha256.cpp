/*
 * Runs one OpenSSL digest: started on construction, fed by each Update in call order, finished
 * once by HexDigest.
 */
#include "base/sha256.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

namespace base {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
}

void Sha256::Update(std::span<const char> bytes) {
  EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length);
  // Only the `length` bytes written are printed, two digits each: 0x0a gives "0a".
  return fmt::format("{:02x}", fmt::join(std::span(digest.data(), length), ""));
}

}  // namespace base
