#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"

namespace updater {

// An Ed25519 public key: the 32 raw bytes.
using PublicKey = std::array<unsigned char, 32>;

// The key from its text form: the 32 raw bytes in standard base64 (44 characters, as
// scripts/release-key prints it). Pure.
base::Result<PublicKey> ParsePublicKey(std::string_view base64);

// What a release's checksums.txt.sig signs: "Tarnwick release <tag>\n" and then the release's
// checksums.txt byte for byte. The tag is inside the signed text so that a signed release cannot
// be shown under another tag: an old release, with its known faults, presented as the newest
// fails the check. Pure.
std::string SignedText(std::string_view tag, std::string_view checksums);

// Checks that `signature` (64 raw bytes, as `openssl pkeyutl -sign -rawin` writes it) is the
// Ed25519 signature of exactly `message` by `key`. Safe from any thread.
base::Status VerifySignature(const PublicKey& key, std::string_view message,
                             std::string_view signature);

}  // namespace updater
