/*
 * Checks fnv1a64() against fixed hashes, one of them at compile time, and text against raw bytes.
 */
#include "quarn/platform/fnv.hpp"

#include <gtest/gtest.h>

using quarn::platform::fnv1a64;

TEST(Fnv1a64, PublishedVectorsAndTheLongMultiplier) {
  static_assert(fnv1a64("") == 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(fnv1a64("abc", 0x1000000001b3ull), 0x1922bb190541574bull);
  const std::byte high[] = {std::byte{0xff}, std::byte{0x80}};
  // Bytes above 0x7f would hash differently if a signed char were sign-extended.
  EXPECT_EQ(fnv1a64(std::span<const std::byte>(high)), fnv1a64("\xff\x80"));
}
