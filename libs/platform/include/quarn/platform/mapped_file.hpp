#pragma once
// A read-only memory map of a whole file that outlives the file handle, of the file
// itself or of a private copy of it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quarn::platform {

struct MapError {
  int code = 0;
  std::string detail;  // the operating system's text
  // The folder could not hold an unnamed file for a private copy (no O_TMPFILE on its
  // file system, no room, no right): the caller may read the file another way.
  bool copy_unavailable = false;

  [[nodiscard]] std::string message() const { return detail; }
};

class MappedFile {
 public:
  MappedFile() noexcept = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the file's whole current length; an empty file maps to an empty view.
  [[nodiscard]] static std::expected<MappedFile, MapError> open(const std::filesystem::path& path);

  // Maps a copy of a regular file: an unnamed file (O_TMPFILE) in `folder` filled by
  // copy_file_range, so that another program truncating the source can no longer
  // reach the map (a page of a map past its file's end raises SIGBUS). The copy is
  // the source's length when opened, or less if it shrank meanwhile; it disappears
  // with the map.
  [[nodiscard]] static std::expected<MappedFile, MapError> open_private_copy(const std::filesystem::path& source,
                                                                             const std::filesystem::path& folder);

  [[nodiscard]] std::span<const std::byte> bytes() const noexcept {
    return {static_cast<const std::byte*>(data_), size_};
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  // Gives back the resident pages lying wholly inside [offset, offset + length), so
  // that one pass over a large map does not keep all of it in memory. The bytes stay
  // readable: a later read brings the pages back from the file.
  void release(std::size_t offset, std::size_t length) const noexcept;

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quarn::platform
