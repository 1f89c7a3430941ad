#pragma once
// The one writer through which every file of the program's own is replaced, and the
// small file tests around it.
//
// A write goes to ".{name}.tmp-{pid}-{n}" beside the target ({n} from one counter
// for the whole process), is flushed to disk, renamed over the target and the
// folder flushed, so the target always holds either its old or its new content.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <time.h>

namespace quarn::core::settings {

// Which step of a write failed.
enum class WriteStep { create_folder, create_temp, write, flush, rename };

struct FileError {
  WriteStep step = WriteStep::write;
  std::error_code code;
  std::filesystem::path path;  // the folder or file the step worked on

  // For people: "could not write /x/.a.tmp-1-0: No space left on device".
  [[nodiscard]] std::string message() const;
};

// Replaces `target` with exactly `bytes`, or leaves it as it was. After a failure
// no temporary file is left, unless removing it failed as well.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::span<const std::byte> bytes);
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::string_view bytes);

// The temporary name the next write of `target` would use with counter value `n`:
// ".{file name}.tmp-{pid}-{n}", "quarn-write" standing in for a missing or
// non-UTF-8 file name.
std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t n);

// True when the file (links followed) was last modified more than `age` ago; false
// when it cannot be examined, when the age is exactly `age`, or the time lies in
// the future.
bool file_older_than(const std::filesystem::path& path, std::chrono::nanoseconds age);

// The same test on a modification time already read.
bool modified_longer_ago_than(const struct timespec& mtime, std::chrono::nanoseconds age);

// Serialises `record` with its `to_json` (pretty JSON) and writes it with
// `write_file_atomically`. True when the file was written; the error itself is
// dropped, the caller decides what to report.
template <typename Record>
  requires requires(const Record& r) { r.to_json(); }
bool save_json_pretty(const std::filesystem::path& target, const Record& record) {
  auto text = record.to_json();
  if (!text) return false;
  return write_file_atomically(target, std::string_view(*text)).has_value();
}

// Removes from `folder` the temporary files of the atomic writer left by processes
// that no longer run (a writer killed between creating and renaming its file).
// Files of running processes, this one included, stay. Returns how many were removed.
std::size_t remove_dead_temp_files(const std::filesystem::path& folder);

}  // namespace quarn::core::settings
