#pragma once
// The error of the platform layer's file helpers: which step failed, on which path,
// and the operating system's code.

#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::platform {

enum class FileStep { create_folder, create_temp, write, flush, rename, open, read };

struct FileError {
  FileStep step = FileStep::write;
  std::error_code code;
  std::filesystem::path path;  // the folder or file the step worked on

  // For people: "could not write /x/.a.tmp-1-0: No space left on device".
  [[nodiscard]] std::string message() const;
};

}  // namespace quarn::platform
