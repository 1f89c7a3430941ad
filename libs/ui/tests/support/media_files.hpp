#pragma once
// Small media files made by the ffmpeg program for the import and decode tests.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "quarn/testing/media.hpp"

namespace quarn::ui::fixtures {

// `secs` seconds of a 160 x 120 test picture at 25 frames a second with a 440 Hz tone.
inline void make_video_with_sound(const std::filesystem::path& out, double secs = 1.0) {
  const std::string d = std::to_string(secs);
  auto made = test::make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-shortest", out.string()});
  ASSERT_TRUE(made.has_value()) << made.error().message();
}

}  // namespace quarn::ui::fixtures
