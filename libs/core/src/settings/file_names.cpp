/*
 * Derives names from a project: a fixed-length key for its session files, and suggested names for
 * saving and exporting. The key hashes the resolved path. The suggestions prefer the project
 * file's own name, fall back to the project's title, and end at a fixed word when cleaning leaves
 * nothing.
 */
#include "quarn/core/settings/file_names.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/core.h>

#include "quarn/platform/fnv.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;

namespace {

bool kept_in_stem(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == ' ' || cp == '-' ||
         cp == '_' || cp == '.';
}

std::string_view trim_ascii_dash_dot_space(std::string_view s) {
  // After mapping only ASCII is left, and the blank is its only white space.
  const auto trimmed = [](char c) { return c == ' ' || c == '-' || c == '.'; };
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Empty counts as no text because a path ending in a slash has an empty file name; the callers
// then use the project's title instead.
std::optional<std::string> valid_text(const fs::path& p) {
  std::string s = p.native();
  if (s.empty() || !platform::is_valid_utf8(s)) return std::nullopt;
  return s;
}

}  // namespace

std::uint64_t session_key_hash(std::string_view bytes) noexcept {
  // One zero more than the FNV prime: every session, backup and recovery name depends on it.
  return platform::fnv1a64(bytes, 0x1000000001b3ull);
}

std::string session_key(const std::optional<fs::path>& project_path) {
  if (!project_path) return "untitled";
  std::string hashed = project_path->native();
  // With a null buffer realpath allocates the result, which is why free is the deleter. It fails
  // for a file that does not exist, and then the path is hashed as spelled; for an existing file,
  // a link and its target share one key.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(project_path->c_str(), nullptr), &std::free);
  if (resolved) hashed = resolved.get();
  return fmt::format("{:016x}", session_key_hash(hashed));
}

// Maps each decoded character to itself or to one dash, then trims the ends. "Été 1" becomes "-t-
// 1" and finally "t- 1"; a two-byte letter gives one dash, not two. The result can be empty, so
// callers need a fallback.
std::string sanitize_file_stem(std::string_view text) {
  std::string mapped;
  mapped.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    std::size_t len = 1;
    const bool ok = platform::decode_utf8(text, pos, cp, len);
    mapped.push_back(ok && kept_in_stem(cp) ? static_cast<char>(cp) : '-');
    pos += len;
  }
  return std::string(trim_ascii_dash_dot_space(mapped));
}

std::string default_project_path(const std::optional<fs::path>& project_path, std::string_view project_name) {
  if (project_path) {
    // An existing file name is offered as it is, without the cleaning that a title gets.
    if (auto name = valid_text(project_path->filename())) return *name;
  }
  const std::string stem = sanitize_file_stem(project_name);
  return stem.empty() ? std::string("untitled.quarn") : fmt::format("{}.quarn", stem);
}

std::string default_export_path(const std::optional<fs::path>& project_path, std::string_view project_name,
                                std::string_view sequence_name, std::string_view extension) {
  std::string base(project_name);
  if (project_path) {
    if (auto stem = valid_text(project_path->stem())) base = *stem;
  }
  // Blanks go first, then leading dots, so " .mov" and "mov" both give "mov"; nothing left means
  // mp4.
  std::string_view ext = platform::trim_unicode_space(extension);
  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  const std::string ext_text = ext.empty() ? std::string("mp4") : std::string(ext);
  // Project file Demo.quarn, sequence Main and extension mov give "Demo - Main.mov". With both
  // parts blank only the dash and its blanks remain, the cleaning strips them, and the name
  // becomes "export" plus the extension.
  const std::string joined =
      fmt::format("{} - {}", platform::trim_unicode_space(base), platform::trim_unicode_space(sequence_name));
  const std::string stem = sanitize_file_stem(joined);
  return stem.empty() ? fmt::format("export.{}", ext_text) : fmt::format("{}.{}", stem, ext_text);
}

}  // namespace quarn::core::settings
