/*
 * Checks that whisper.cpp links and returns a non-empty system description.
 */
#include <string>

#include <gtest/gtest.h>
#include <whisper.h>

TEST(WhisperLink, SystemInfoIsText) {
  const char* info = whisper_print_system_info();
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(std::string(info).empty());
}
