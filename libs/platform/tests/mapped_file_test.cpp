/*
 * Checks the two ways in which MappedFile opens a file. open() maps the file itself, and the
 * mapping stays readable after the file's name is removed. open_private_copy() maps a copy made in
 * a given folder, so later changes to the source do not reach it. Failures come back as an error
 * with a code, and copy_unavailable tells a folder that cannot take the copy from a source that
 * cannot be used.
 */
#include "quarn/platform/mapped_file.hpp"

#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  // The moved-from object is still there to ask, and must report itself empty.
  EXPECT_EQ(m->size(), 0u);
}

TEST(MappedFile, EmptyAndMissingFiles) {
  const fs::path p = scratch() / "empty.bin";
  { std::ofstream(p, std::ios::binary); }
  auto m = MappedFile::open(p);
  ASSERT_TRUE(m);
  // mmap() refuses a length of zero, so an empty file has to succeed without a real mapping.
  EXPECT_EQ(m->size(), 0u);
  auto missing = MappedFile::open(scratch() / "nope.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(MappedFile, PrivateCopyIsOutOfReachOfTheSource) {
  const fs::path dir = scratch() / "copy";
  fs::create_directories(dir);
  const fs::path p = dir / "data.bin";
  std::string content(3 * 65536 + 17, '\0');
  // The bytes repeat only every 256, so shifted or missing data would show in the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  { std::ofstream(p, std::ios::binary) << content; }
  auto m = MappedFile::open_private_copy(p, dir);
  ASSERT_TRUE(m) << m.error().message();
  // Unnamed: nothing new in the folder for anyone to open.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Reading a mapping of the source itself would now raise SIGBUS, so the checks below pass only
  // with a real copy.
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ::close(fd);
  ASSERT_EQ(m->size(), content.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->bytes().data()), m->size()), content);
}

TEST(MappedFile, PrivateCopyRefusals) {
  const fs::path dir = scratch() / "copy-refusals";
  fs::create_directories(dir);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = MappedFile::open_private_copy(fifo, dir);
  ASSERT_FALSE(from_fifo);
  // The source is at fault here, not the folder, so the caller is not told to read it instead.
  EXPECT_FALSE(from_fifo.error().copy_unavailable);
  auto from_folder = MappedFile::open_private_copy(dir, dir);
  ASSERT_FALSE(from_folder);
  EXPECT_EQ(from_folder.error().code, EISDIR);
  // A folder that cannot take the copy is told apart, so the caller can read instead.
  const fs::path p = dir / "data.bin";
  { std::ofstream(p, std::ios::binary) << "abc"; }
  auto no_folder = MappedFile::open_private_copy(p, dir / "absent");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().copy_unavailable);
  auto empty = MappedFile::open_private_copy(dir / "none.bin", dir);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, ENOENT);
}
