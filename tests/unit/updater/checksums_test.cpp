/*
 * Checks how ChecksumFor looks up a file's digest in the text of checksums.txt, and that
 * base::Sha256 gives the same digest however its input is split. The accepted line is 64 hex
 * digits, exactly two spaces and a name, ended by LF, CR LF or the end of the text. Lookups return
 * the digest in lower case.
 */
#include "updater/checksums.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace updater {
namespace {

const std::string kA(64, 'a');
// Mixed case on purpose: the lookup must give it back in lower case.
const std::string kB = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ChecksumsTest, FindsTheLineOfAFile) {
  const std::string lf = kA + "  tarnwick_linux_amd64\n" + kB + "  notes.txt\n";
  const std::string crlf = kA + "  tarnwick_linux_amd64\r\n" + kB + "  notes.txt\r\n";
  const std::string unterminated = kA + "  tarnwick_linux_amd64\n" + kB + "  notes.txt";
  // value_or("?") turns an error into a plain mismatch, since "?" can never be a digest.
  for (const auto& text : {lf, crlf, unterminated}) {
    EXPECT_EQ(ChecksumFor(text, "tarnwick_linux_amd64").value_or("?"), kA);
    // Upper-case digits are read as the same digest.
    EXPECT_EQ(ChecksumFor(text, "notes.txt").value_or("?"),
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  }
}

TEST(ChecksumsTest, RefusesMalformedFilesAndMissingLines) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {kA + "  other\n", R"(checksums.txt has no line for "tarnwick")"},
      {"", R"(checksums.txt has no line for "tarnwick")"},
      {kA + "  tarnwick.tar.gz\n", R"(checksums.txt has no line for "tarnwick")"},
      {kA + " tarnwick\n", "malformed checksums.txt: line 1"},
      {kA + " *tarnwick\n", "malformed checksums.txt: line 1"},
      {kA + "  other\n\n" + kA + "  tarnwick\n", "malformed checksums.txt: line 2"},
      {kA.substr(1) + "  tarnwick\n", "malformed checksums.txt: line 1"},
      {std::string(64, 'g') + "  tarnwick\n", "malformed checksums.txt: line 1"},
      {kA + "  tarnwick\r\r\n", "malformed checksums.txt: line 1"},
      {kA + "  \n", "malformed checksums.txt: line 1"},
      {kA + "  tarnwick\n" + kB + "  tarnwick\n",
       R"(malformed checksums.txt: "tarnwick" is listed twice)"},
  };
  for (const auto& c : cases) {
    auto got = ChecksumFor(c.text, "tarnwick");
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.error) << c.text;
  }
}

TEST(ChecksumsTest, Sha256InPieces) {
  base::Sha256 whole;
  whole.Update(std::string_view("abc"));
  EXPECT_EQ(whole.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  base::Sha256 pieces;
  pieces.Update(std::string_view("a"));
  // An empty piece between two others must leave the state as it was.
  pieces.Update(std::string_view(""));
  pieces.Update(std::string_view("bc"));
  EXPECT_EQ(pieces.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace updater
