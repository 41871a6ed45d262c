/*
 * Wraps an OpenSSL key pair generated at construction; copies share it, and the last one frees it.
 */
#include "support/ed25519_key.h"

#include <openssl/evp.h>

#include <array>

namespace support {

Ed25519Key::Ed25519Key() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

std::string Ed25519Key::PublicKeyBase64() const {
  std::array<unsigned char, 32> raw{};
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
  // The 32 bytes become 11 groups of 4 base64 characters, 44 in all, and EVP_EncodeBlock adds a
  // terminating NUL.
  std::array<unsigned char, 45> text{};
  EVP_EncodeBlock(text.data(), raw.data(), static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text.data()));
}

std::string Ed25519Key::Sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // The digest is null because Ed25519 does its own hashing and signs the whole message in one
  // call.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return signature;
}

}  // namespace support
