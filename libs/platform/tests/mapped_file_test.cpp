#include "quarn/platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using quarn::platform::MappedFile;

namespace {
fs::path scratch() {
  const char* base = std::getenv("QUARN_TEST_TMP");
  fs::path d = fs::path(base ? base : fs::temp_directory_path().string()) /
               ("platform-map-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}
}  // namespace

TEST(MappedFile, MapsContentsAndOutlivesTheFile) {
  const fs::path p = scratch() / "data.bin";
  { std::ofstream(p, std::ios::binary) << "abcdef"; }
  auto m = MappedFile::open(p);
  ASSERT_TRUE(m);
  fs::remove(p);
  ASSERT_EQ(m->size(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->bytes().data()), 6), "abcdef");
  MappedFile moved = std::move(*m);
  EXPECT_EQ(moved.size(), 6u);
  EXPECT_EQ(m->size(), 0u);
}

TEST(MappedFile, EmptyAndMissingFiles) {
  const fs::path p = scratch() / "empty.bin";
  { std::ofstream(p, std::ios::binary); }
  auto m = MappedFile::open(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 0u);
  auto missing = MappedFile::open(scratch() / "nope.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}
