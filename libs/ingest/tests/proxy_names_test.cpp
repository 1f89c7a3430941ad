// Proxy names: the tag says which settings made a file, so files of other settings
// are never found as current ones; the part file keeps the ".mov" ending that ffmpeg
// picks its format by, and the stale-part sweep reads its process id.
#include "quarn/ingest/proxy_names.hpp"

#include <gtest/gtest.h>

#include "quarn/ingest/stale_parts.hpp"

namespace quarn::ingest {
namespace {

using core::settings::ProxyQuality;
using core::settings::ProxySettings;

TEST(ProxyNames, TheTagShowsHeightStoredGopAndClampedChunkLength) {
  struct Case {
    ProxySettings settings;
    const char* tag;
  };
  for (const Case& c : {
           Case{{ProxyQuality::Medium, 10, 60, 2, 4.0f}, "p540g10c60"},
           Case{{ProxyQuality::Low, 0, 5, 2, 4.0f}, "p360g0c15"},
           Case{{ProxyQuality::High, 500, 1000, 2, 4.0f}, "p720g500c600"},
           Case{{ProxyQuality::Full, 7, -9, 2, 4.0f}, "p1080g7c15"},
           Case{{ProxyQuality::Off, 10, 60, 2, 4.0f}, "off"},
       }) {
    EXPECT_EQ(proxy_quality_tag(c.settings), c.tag);
  }
  EXPECT_EQ(proxy_encoder_gop(0), 1u);
  EXPECT_EQ(proxy_encoder_gop(500), 120u);
  EXPECT_EQ(proxy_encoder_gop(10), 10u);
  EXPECT_EQ(proxy_chunk_secs(5), 15);
  EXPECT_EQ(proxy_chunk_secs(16), 16);
  EXPECT_EQ(proxy_chunk_secs(1000), 600);
}

TEST(ProxyNames, FileAndPartNamesSitBesideEachOther) {
  const std::string name = proxy_file_name("0123456789abcdef-clip", "p540g10c60", 3, 1);
  EXPECT_EQ(name, "0123456789abcdef-clip-p540g10c60-c3d1.mov");
  EXPECT_EQ(proxy_file_name("k", "p540g10c60", 3, 0), "k-p540g10c60-c3d1.mov");
  const std::filesystem::path part = proxy_part_path("/cache/" + name, 4242);
  EXPECT_EQ(part, "/cache/0123456789abcdef-clip-p540g10c60-c3d1.part-4242.mov");
  EXPECT_EQ(part_file_pid(part.filename().string()), 4242u);
}

}  // namespace
}  // namespace quarn::ingest
