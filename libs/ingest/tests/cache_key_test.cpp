/*
 * Checks the fingerprint of a source file and the cache key built from it. A helper here rebuilds
 * the fingerprint on its own: the length and the sampled content go through FNV-1a and come out as
 * sixteen hex digits, which the tests compare with what the library returns for files they write
 * into scratch folders. Two literal values pin the format itself. Further tests cover the
 * remembered fingerprint, the errors for sources that cannot be hashed, and the stem that follows
 * the fingerprint in the key.
 */
#include "quarn/ingest/cache_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quarn/platform/fnv.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace quarn::ingest;
using namespace quarn::ingest::testing;
using quarn::platform::fnv1a64;

namespace {

// Sixteen zero-padded digits plus the terminator fill the 17 bytes exactly.
std::string hex(std::uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string expected_fingerprint(const std::string& content) {
  std::vector<std::byte> bytes;
  const std::uint64_t len = content.size();
  // The length goes in first, lowest byte first whatever the machine's byte order, so files whose
  // sampled bytes agree but whose lengths differ give different input to the hash.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::byte>((len >> (8 * i)) & 0xff));
  const auto add = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::byte>(content[from + i]));
  };
  if (len <= 524288) {
    add(0, len);
  } else {
    // Window i starts at (len - 65536) * i / 7, rounded down, so window 0 starts the file and
    // window 7 ends exactly at its last byte. For 3,000,001 bytes the second starts at 2,934,465 /
    // 7 = 419,209.
    for (std::uint64_t i = 0; i < 8; ++i) add((len - 65536) * i / 7, 65536);
  }
  return hex(fnv1a64(bytes));
}

// A fixed seed and wrapping 32-bit arithmetic give the same bytes on each call, so a test can call
// it again to get unaltered content back. The top byte is taken because the low bits of such a
// generator repeat quickly.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  // The first entry is the access time, the second the modification time.
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace

TEST(Fingerprint, KnownValues) {
  const fs::path dir = scratch_dir("fp-known");
  write_bytes(dir / "empty", "");
  write_bytes(dir / "abc", "abc");
  EXPECT_EQ(source_fingerprint(dir / "empty").value(), "a8c7f832281a39c5");
  EXPECT_EQ(source_fingerprint(dir / "abc").value(), "c11ab6d2519bc2b2");
}

TEST(Fingerprint, WholeFileUpTo512KiBThenEightWindows) {
  const fs::path dir = scratch_dir("fp-windows");
  // At 524,288 bytes the eight windows would tile the file exactly, so both ways agree. One byte
  // more and the last window starts at 458,753, leaving byte 458,752 out, which tells the two
  // apart.
  for (std::size_t n : {std::size_t{524287}, std::size_t{524288}, std::size_t{524289}, std::size_t{3000001}}) {
    const std::string content = patterned(n);
    const fs::path p = dir / ("f" + std::to_string(n));
    write_bytes(p, content);
    EXPECT_EQ(source_fingerprint(p).value(), expected_fingerprint(content)) << n;
  }
  // Bytes outside the windows do not count; bytes inside do.
  std::string big = patterned(3000001);
  const fs::path p = dir / "outside";
  big[100000] ^= 1;  // window 0 is [0, 65536), window 1 starts at 419,209
  write_bytes(p, big);
  EXPECT_EQ(source_fingerprint(p).value(), expected_fingerprint(patterned(3000001)));
}

TEST(Fingerprint, MemoFollowsLengthAndModificationTime) {
  const fs::path dir = scratch_dir("fp-memo");
  const fs::path p = dir / "clip.wav";
  write_bytes(p, "first content");
  set_mtime(p, 1700000000, 5);
  const std::string first = source_fingerprint(p).value();

  // Same length and time: the remembered value, without reading.
  write_bytes(p, "other content");
  set_mtime(p, 1700000000, 5);
  EXPECT_EQ(source_fingerprint(p).value(), first);

  // A new time makes it read again.
  set_mtime(p, 1700000000, 6);
  // The times differ by a single nanosecond, so comparing whole seconds would return the old value
  // here.
  EXPECT_EQ(source_fingerprint(p).value(), expected_fingerprint("other content"));

  // Moving keeps the fingerprint; only the stem changes.
  fs::rename(p, dir / "renamed.mov");
  auto moved = cache_entry_base(dir / "renamed.mov", dir / "cache");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->key, expected_fingerprint("other content") + "-renamed");
  EXPECT_TRUE(fs::is_directory(dir / "cache"));
}

TEST(Fingerprint, ErrorsAreTheSystemsTexts) {
  const fs::path dir = scratch_dir("fp-errors");
  auto missing = source_fingerprint(dir / "missing.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  auto base = cache_entry_base(dir / "missing.wav", dir / "root");
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().message(), "No such file or directory");
  // A named pipe fails at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  auto pipe = source_fingerprint(dir / "pipe.wav");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), "not a regular file");
  // Devices report a length of 0; a link to one is refused before anything is read.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    const fs::path link = dir / (fs::path(device).filename().string() + ".mp4");
    fs::create_symlink(device, link);
    auto fp = source_fingerprint(link);
    ASSERT_FALSE(fp) << device;
    EXPECT_EQ(fp.error().message(), "not a regular file");
    EXPECT_FALSE(cache_entry_base(link, dir / "root")) << device;
  }
  // A root that cannot be created fails before any hashing, and names the folder.
  write_bytes(dir / "file", "x");
  // The source is missing too, so the message shows which check comes first.
  auto bad_root = cache_entry_base(dir / "missing.wav", dir / "file" / "sub");
  ASSERT_FALSE(bad_root);
  EXPECT_EQ(bad_root.error().message(),
            "cache folder " + (dir / "file" / "sub").string() + " unusable: Not a directory");
}

TEST(CacheStem, Rules) {
  // Forty characters of three bytes each, 120 bytes: the stem's limit of 40 counts characters, so
  // this name stays whole and one more character is cut.
  const std::string forty_three_byte = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xE6\x97\xA5";  // 日
    return s;
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"clip.mp4", "clip"},
      {"clip.final.mov", "clip.final"},
      {".mp4", ".mp4"},
      {"noext", "noext"},
      {"with space é.wav", "with space é"},
      {std::string(50, 'a') + ".wav", std::string(40, 'a')},
      {forty_three_byte + ".wav", forty_three_byte},
      {forty_three_byte + "x.wav", forty_three_byte},
      {"bad\xff name.wav", "source"},
      {"..wav", "."},
  };
  // The folder does not exist: the stem comes from the name alone.
  for (const auto& [name, stem] : cases) EXPECT_EQ(cache_stem(fs::path("/nowhere") / name), stem) << name;
}
