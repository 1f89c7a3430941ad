#pragma once
// Files the export tests read back and the test pattern several of them export.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One second of testsrc2 at 30 fps as `name` in the program's scratch folder. Tagged
// BT.709 and converted with it: an untagged HD picture is read as BT.709, and
// testsrc2's saturated colours made with ffmpeg's default BT.601 leave the RGB gamut
// then, which composition clips whatever its sampling.
inline std::string make_bt709_testsrc(const std::string& name, std::uint32_t width, std::uint32_t height) {
  const std::filesystem::path p = test::program_scratch_dir().path() / name;
  auto made = test::make_media(test::split_args(
      fmt::format("-f lavfi -i testsrc2=size={}x{}:rate=30 -t 1 -vf scale=out_color_matrix=bt709:out_range=tv "
                  "-colorspace bt709 -pix_fmt yuv420p -c:v libx264 -crf 10 -g 30 {}",
                  width, height, p.string())));
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return p.string();
}

}  // namespace quarn::encode::testing
