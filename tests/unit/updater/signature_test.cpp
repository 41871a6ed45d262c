/*
 * Checks the Ed25519 signature over checksums.txt: ParsePublicKey reads the release key from
 * base64, and VerifySignature accepts the exact signed bytes and nothing else. Fresh key pairs
 * from the test support sign the text, so no fixed key is needed.
 */
#include "updater/signature.h"

#include <gtest/gtest.h>

#include "support/ed25519_key.h"

namespace updater {
namespace {

TEST(SignatureTest, VerifiesExactlyTheSignedBytesWithTheRightKey) {
  const support::Ed25519Key ours;
  const support::Ed25519Key theirs;
  const std::string checksums = std::string(64, 'a') + "  tarnwick_linux_amd64\n";
  const std::string signature = ours.Sign(checksums);
  auto key = ParsePublicKey(ours.PublicKeyBase64());
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_TRUE(VerifySignature(*key, checksums, signature));

  std::string flipped = signature;
  // One changed bit is the smallest damage there can be.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  // The signature covers raw bytes, not lines, so even a change of line ends breaks it although
  // the checksums would read the same. Every refusal gives the same message, whether the length,
  // the key or the text is at fault.
  const struct {
    std::string what;
    std::string message;
    std::string signature;
  } refused[] = {
      {"another file", checksums + " ", signature},
      {"CR LF of the same lines", std::string(64, 'a') + "  tarnwick_linux_amd64\r\n", signature},
      {"a flipped bit", checksums, flipped},
      {"another key", checksums, theirs.Sign(checksums)},
      {"no signature", checksums, ""},
      {"a signature in base64", checksums, "c2lnbmF0dXJl"},
      {"a signature with a byte more", checksums, signature + "x"},
  };
  for (const auto& c : refused) {
    auto verified = VerifySignature(*key, c.message, c.signature);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().message(),
              "the signature of checksums.txt does not match the release key")
        << c.what;
  }
}

TEST(SignatureTest, ReadsOnlyThirtyTwoBytesOfBase64AsAKey) {
  const std::string good = support::Ed25519Key().PublicKeyBase64();
  EXPECT_TRUE(ParsePublicKey(good));
  // A good key is 44 characters ending in one "=". The cases change the length, drop the padding
  // or use characters outside the alphabet; 42 letters with "==" have the right length but decode
  // to just 31 bytes.
  for (const std::string& bad :
       {std::string(""), good.substr(1), good + "=", good.substr(0, 43), std::string(43, '!') + "=",
        std::string(42, 'A') + "==", std::string("-----BEGIN PUBLIC KEY-----")}) {
    auto key = ParsePublicKey(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error().message(), "invalid release public key: want 32 bytes in base64");
  }
}

}  // namespace
}  // namespace updater
