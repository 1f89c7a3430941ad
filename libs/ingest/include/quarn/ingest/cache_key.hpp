#pragma once
// Cache files are named from a key tied to a source's content, not its name or
// place: "{fingerprint}-{stem}". The fingerprint is FNV-1a 64 over the file length
// and the whole file (up to 512 KiB) or eight 64 KiB windows spread over it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::ingest {

struct CacheKeyError {
  // CacheFolder: the cache root could not be made (a file under its name, say).
  enum class Kind { Os, NotRegularFile, ShortRead, CacheFolder } kind = Kind::Os;
  std::error_code code;          // for Os and CacheFolder
  std::filesystem::path path{};  // for CacheFolder

  // The operating system's text, "not a regular file", "failed to fill whole buffer" or
  // "cache folder {path} unusable: {text}".
  [[nodiscard]] std::string message() const;
};

struct CacheEntryBase {
  std::filesystem::path root;  // created
  std::string key;             // fingerprint, "-", stem
};

// Resolves the cache root (QUARN_CACHE_DIR, the settings' folder, the default),
// creates it, and makes the key.
[[nodiscard]] std::expected<CacheEntryBase, CacheKeyError> cache_entry_base(const std::filesystem::path& source);
// The same with the root given.
[[nodiscard]] std::expected<CacheEntryBase, CacheKeyError> cache_entry_base(const std::filesystem::path& source,
                                                                            const std::filesystem::path& root);

// 16 lowercase hexadecimal digits; remembered per canonical path while the file's
// length and modification time stay the same.
[[nodiscard]] std::expected<std::string, CacheKeyError> source_fingerprint(const std::filesystem::path& source);

// The name without its last extension, at most 40 Unicode scalar values; "source"
// when empty or not valid UTF-8.
std::string cache_stem(const std::filesystem::path& source);

}  // namespace quarn::ingest
