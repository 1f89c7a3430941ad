#pragma once
// The error of every speech-model operation; `message()` is the text people see.

#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::transcribe {

struct ModelError {
  enum class Kind { UnknownModel, NotDownloaded, Download, ChecksumMismatch, Io, Cancelled };
  Kind kind = Kind::Io;
  std::string id;              // UnknownModel, NotDownloaded, ChecksumMismatch
  std::string detail;          // Download: the HTTP layer's words; Io: the step that failed
  std::string expected;        // ChecksumMismatch
  std::string computed;        // ChecksumMismatch
  std::filesystem::path path;  // Io
  std::error_code code;        // Io

  // "unknown model {}", "model {} is not downloaded", "download failed: {}",
  // "{}: checksum mismatch — expected {}, got {}", "io: {}", "cancelled".
  [[nodiscard]] std::string message() const;

  [[nodiscard]] static ModelError unknown_model(std::string id);
  [[nodiscard]] static ModelError not_downloaded(std::string id);
  [[nodiscard]] static ModelError download(std::string detail);
  [[nodiscard]] static ModelError checksum_mismatch(std::string id, std::string expected, std::string computed);
  // `step` in words: "create", "write", "flush", "rename" ...
  [[nodiscard]] static ModelError io(std::string step, std::filesystem::path path, std::error_code code);
  [[nodiscard]] static ModelError cancelled();
};

}  // namespace quarn::transcribe
