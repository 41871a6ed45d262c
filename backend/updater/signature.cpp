/*
 * Checks an Ed25519 signature over a release's checksum list with OpenSSL. ParsePublicKey turns
 * the base64 key into raw bytes, SignedText builds the message, and VerifySignature tests both
 * against the signature. The tag is part of the message, so a signature made for one tag fails for
 * another.
 */
#include "updater/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

namespace updater {

base::Result<PublicKey> ParsePublicKey(std::string_view base64) {
  // 44 characters hold 33 bytes, the last of them the padding's zero.
  if (base64.size() != 44 || !base64.ends_with('=') || base64.ends_with("=="))
    return base::Fail("invalid release public key: want 32 bytes in base64");
  std::array<unsigned char, 33> raw{};
  // The decoder counts padding as data, so a good key gives 44 / 4 * 3 = 33; a character outside
  // base64 gives -1.
  if (EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size())) != 33) {
    return base::Fail("invalid release public key: want 32 bytes in base64");
  }
  PublicKey key{};
  std::copy_n(raw.begin(), key.size(), key.begin());
  return key;
}

// The signing side must build exactly these bytes; a change to the prefix or the newline makes
// existing signatures fail.
std::string SignedText(std::string_view tag, std::string_view checksums) {
  std::string text = "Tarnwick release ";
  text.append(tag).append("\n").append(checksums);
  return text;
}

base::Status VerifySignature(const PublicKey& key, std::string_view message,
                             std::string_view signature) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  // The chain stops at the first failure, so a null key or context never reaches the verify calls.
  // The digest is null because Ed25519 does its own hashing, and the comparison with 1 matters
  // because errors may be negative, which would count as true.
  const bool valid =
      pkey && ctx && signature.size() == 64 &&
      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  if (!valid)
    return base::Fail("the signature of checksums.txt does not match the release key");
  return {};
}

}  // namespace updater
