#pragma once
// Project keys and the file names suggested for new projects and exports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::core::settings {

// "untitled" without a path; else 16 lower-case hex digits of the FNV-1a-style hash
// (multiplier 0x1000000001b3) of the canonical path (`realpath`), or of the path as
// given when it cannot be resolved. Names session, backup and recovery files.
std::string session_key(const std::optional<std::filesystem::path>& project_path);

// The hash itself over raw bytes.
std::uint64_t session_key_hash(std::string_view bytes) noexcept;

// ASCII letters, digits, blank, "-", "_" and "." kept, every other character "-";
// then blanks, "-" and "." trimmed at both ends. May be empty.
std::string sanitize_file_stem(std::string_view text);

// The file name the Save dialog suggests.
std::string default_project_path(const std::optional<std::filesystem::path>& project_path,
                                 std::string_view project_name);

// The file name the export dialog suggests: "{base} - {sequence}.{ext}".
std::string default_export_path(const std::optional<std::filesystem::path>& project_path, std::string_view project_name,
                                std::string_view sequence_name, std::string_view extension);

}  // namespace quarn::core::settings
