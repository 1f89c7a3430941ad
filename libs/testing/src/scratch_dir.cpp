/*
 * Makes uniquely named folders under $QUARN_TEST_TMP, or the system's temporary folder when that
 * is unset or empty, and removes each with its contents when its object is destroyed in the
 * process that made it.
 */
#include "quarn/testing/scratch_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quarn::test {
namespace fs = std::filesystem;

namespace {

fs::path scratch_base() {
  const char* base = std::getenv("QUARN_TEST_TMP");
  return base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
}

}  // namespace

ScratchDir::ScratchDir(std::string_view prefix) : owner_(::getpid()) {
  const fs::path base = scratch_base();
  fs::create_directories(base);
  // mkdtemp writes the unique suffix over the X's in place, so templ holds the real path only
  // after the call succeeds.
  std::string templ = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) {
    throw fs::filesystem_error("cannot make a scratch folder", fs::path(templ),
                               std::error_code(errno, std::generic_category()));
  }
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // A forked child that exits normally must not take its parent's folder with it.
  if (::getpid() != owner_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::fresh_subdir(const fs::path& name) const {
  const fs::path dir = path_ / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

const ScratchDir& program_scratch_dir() {
  // Made on the first call and removed when statics are destroyed at normal exit.
  static const ScratchDir dir("quarn-program");
  return dir;
}

}  // namespace quarn::test
