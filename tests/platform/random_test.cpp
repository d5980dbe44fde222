// System random bytes: every byte of a draw is filled, and draws differ.

#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace triage::platform {
namespace {

TEST(SystemRandomBytesTest, FillsEveryByteAndDrawsDiffer) {
  // A draw into a buffer that starts as a fixed pattern: 64 draws of 16 bytes never repeat, and
  // every position takes more than one value (a byte left unfilled would keep its pattern).
  std::set<std::array<unsigned char, 16>> draws;
  std::array<std::set<unsigned char>, 16> values;
  for (int i = 0; i < 64; ++i) {
    std::array<unsigned char, 16> salt;
    salt.fill(0xA5);
    ASSERT_TRUE(SystemRandomBytes(salt.data(), salt.size()));
    draws.insert(salt);
    for (std::size_t j = 0; j < salt.size(); ++j) values[j].insert(salt[j]);
  }
  EXPECT_EQ(draws.size(), 64u);
  for (const auto& seen : values) EXPECT_GT(seen.size(), 1u);
  EXPECT_TRUE(SystemRandomBytes(nullptr, 0));
}

}  // namespace
}  // namespace triage::platform
