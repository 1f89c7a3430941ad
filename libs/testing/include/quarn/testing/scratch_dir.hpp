#pragma once
// Test support shared by every test and benchmark program: scratch folders, scoped
// environment variables and media made by the ffmpeg program. The namespace is
// quarn::test rather than quarn::testing, which would hide GoogleTest's ::testing from
// code inside namespace quarn.

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace quarn::test {

// A fresh folder of its own under $QUARN_TEST_TMP (else the system temporary folder),
// removed with everything in it when the object goes. Throws when it cannot be made:
// a test cannot go on without it.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "quarn-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // An empty sub-folder `name` (emptied when it exists).
  std::filesystem::path fresh_subdir(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

// One scratch folder for the whole program, removed when it exits: for media that
// several cases share and make once.
[[nodiscard]] const ScratchDir& program_scratch_dir();

}  // namespace quarn::test
