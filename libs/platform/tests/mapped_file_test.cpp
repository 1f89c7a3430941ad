#include "quarn/platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;
using quarn::platform::MappedFile;

namespace {
fs::path scratch() { return quarn::test::program_scratch_dir().path(); }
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
