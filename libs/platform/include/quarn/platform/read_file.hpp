#pragma once
// Reads a whole small file, or the head of a large one: only regular files (links
// followed), never more than a cap, and never waiting on a FIFO planted under the name.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "quarn/platform/file_error.hpp"

namespace quarn::platform {

// The records kept by the program are a few kilobytes; anything past this is not one
// of them and is refused (EFBIG) rather than read into memory.
inline constexpr std::size_t kMaxRecordFileBytes = 16u << 20;

// The whole content of a regular file; the step `not_regular` for anything else (EISDIR
// for a folder), EFBIG past the cap.
[[nodiscard]] std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path,
                                                                    std::size_t max_bytes = kMaxRecordFileBytes);

// The first `max_bytes` bytes of a regular file (all of a shorter one), for readers of
// a header that need not hold the rest in memory.
[[nodiscard]] std::expected<std::string, FileError> read_file_head(const std::filesystem::path& path,
                                                                   std::size_t max_bytes);

}  // namespace quarn::platform
