#pragma once
// The error of the platform layer's file helpers: which step failed, on which path,
// and the operating system's code.

#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::platform {

// `not_regular`: a FIFO, device or folder where a file was to be read.
enum class FileStep { create_folder, create_temp, write, flush, rename, open, read, not_regular };

struct FileError {
  FileStep step = FileStep::write;
  std::error_code code;
  std::filesystem::path path;  // the folder, or the file the caller named

  // For people: "could not write /x/a.quarn: No space left on device".
  [[nodiscard]] std::string message() const;
};

}  // namespace quarn::platform
