#pragma once
// Reads a whole small file of the program's own.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::core::settings::detail {

// The records kept by the program are a few kilobytes; anything past this is not one
// of them and is refused (EFBIG) rather than read into memory.
inline constexpr std::size_t kMaxRecordFileBytes = 16u << 20;

// The whole content of a regular file (links followed); EISDIR for anything else.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes = kMaxRecordFileBytes);

}  // namespace quarn::core::settings::detail
