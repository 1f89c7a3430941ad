#pragma once
// The one writer through which every file of the program's own is replaced.
//
// A write goes to ".{name}.tmp-{pid}-{n}" beside the target ({n} from one counter
// for the whole process), is flushed to disk, renamed over the target and the
// folder flushed, so the target always holds either its old or its new content.
// Each write also removes the temporary files of the same target left by writers
// that were killed, so repeated crashes beside a project do not pile them up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quarn/platform/file_error.hpp"

namespace quarn::platform {

// Replaces `target` with exactly `bytes`, or leaves it as it was. After a failure
// no temporary file is left, unless removing it failed as well.
[[nodiscard]] std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                                   std::span<const std::byte> bytes);
[[nodiscard]] std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                                   std::string_view bytes);

// The temporary name the next write of `target` would use with counter value `n`:
// ".{file name}.tmp-{pid}-{n}", "quarn-write" standing in for a missing or
// non-UTF-8 file name.
std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t n);

// Removes from `folder` the temporary files of the atomic writer left by processes
// that no longer run (a writer killed between creating and renaming its file), all
// of them or only those of the target named `target_name`. Files of running
// processes, this one included, stay. Returns how many were removed.
std::size_t remove_dead_temp_files(const std::filesystem::path& folder);
std::size_t remove_dead_temp_files(const std::filesystem::path& folder, std::string_view target_name);

// Flushes a folder so that a rename inside it survives a power loss. A failure only
// weakens durability and is not reported.
void sync_folder(const std::filesystem::path& folder) noexcept;

}  // namespace quarn::platform
