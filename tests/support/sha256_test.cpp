/*
 * Checks the SHA-256 digest and its hexadecimal text against known vectors. HashOf feeds a
 * string's bytes to Sha256 and formats the result with Sha256Text.
 */
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

std::string HashOf(const std::string& text) {
  return Sha256Text(
      Sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// The published examples, and lengths around the block edges where the padding takes one block
// or two.
TEST(Sha256, GivesTheKnownDigests) {
  EXPECT_EQ(HashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HashOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 55 bytes + 1 padding byte + 8 length bytes = 64, exactly one block.
  EXPECT_EQ(HashOf(std::string(55, 'a')),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // 64 bytes + 9 = 73 bytes, so the padding spills into a second block.
  EXPECT_EQ(HashOf(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  // A million bytes runs the block loop many times over one long input.
  EXPECT_EQ(HashOf(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace kestrune
