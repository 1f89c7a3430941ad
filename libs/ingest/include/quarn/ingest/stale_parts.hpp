#pragma once
// Part files of cache builders ("{name}.part-{pid}...") that a process left behind
// when it ended mid-build. Removed at start-up once they are older than ten minutes
// and their process no longer runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quarn::ingest {

inline constexpr std::chrono::seconds kStalePartAge{600};

// The process id of a part-file name: the text after its last ".part-" up to the
// next "." or the end, as an unsigned 32-bit decimal (a leading "+" allowed).
std::optional<std::uint32_t> part_file_pid(std::string_view name) noexcept;

// Whether a process of that id exists (ours or another user's).
bool process_is_running(std::uint32_t pid) noexcept;

// Removes the folder's own part files (not those in subfolders) of other processes
// that no longer run, modified more than `kStalePartAge` ago. Returns how many went;
// every failure is passed over.
std::size_t remove_stale_part_files(const std::filesystem::path& root, std::uint32_t own_pid);

}  // namespace quarn::ingest
