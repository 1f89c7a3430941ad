#pragma once
// Still images made by the real ffmpeg at test time, and small BMP, icon and PNG
// files built byte by byte.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::assets::testing {

// `name` in the program's scratch folder, made once by `ffmpeg ARGS name`.
std::filesystem::path ffmpeg_still(const std::string& name, const std::string& args);
// A 64 x 48 test pattern in the format `name`'s extension names.
std::filesystem::path pattern_still(const std::string& name);

// Little-endian writers for hand-built files.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v);
void put32(std::vector<std::uint8_t>& b, std::uint32_t v);

// A BITMAPINFOHEADER with the given fields and nothing after it.
std::vector<std::uint8_t> info_header(std::int32_t width, std::int32_t height, std::uint16_t bpp,
                                      std::uint32_t compression = 0, std::uint32_t colours = 0);
// An icon directory of one entry holding `image`.
std::vector<std::uint8_t> icon_file(const std::vector<std::uint8_t>& image, std::uint8_t width, std::uint8_t height);

// A PNG whose header states `width` x `height` (8-bit RGB) followed by one tiny IDAT
// and IEND, each chunk with its CRC: enough for a reader of headers.
std::vector<std::uint8_t> png_stating(std::uint32_t width, std::uint32_t height);
// An 8-bit grey PNG of `grey`'s rows, unfiltered, with a tRNS chunk keying out the
// grey level `key` when there is one.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                                   std::optional<std::uint8_t> key);

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace quarn::assets::testing
