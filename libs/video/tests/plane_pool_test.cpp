// Plane buffers of released pictures come back for the next pictures of the same
// size, the pool stays within its bounds, and a recycled buffer holds the new
// picture's bytes, not the old ones.

#include "quarn/video/plane_pool.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "quarn/ffmpeg/input.hpp"
#include "quarn/video/media_source.hpp"

namespace quarn::video {
namespace {

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

TEST(PlanePool, ReusesExactSizesNewestFirstWithinItsBounds) {
  PlanePool pool(3, 10000);
  pool.recycle(filled(100, 1));
  pool.recycle(filled(200, 2));
  pool.recycle(filled(100, 3));
  EXPECT_EQ(pool.kept_buffers(), 3u);
  EXPECT_EQ(pool.kept_bytes(), 400u);
  auto newest = pool.reuse(100);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->size(), 100u);
  EXPECT_EQ((*newest)[0], 3);
  auto older = pool.reuse(100);
  ASSERT_TRUE(older);
  EXPECT_EQ((*older)[0], 1);
  EXPECT_FALSE(pool.reuse(100));
  EXPECT_FALSE(pool.reuse(150));  // never a buffer of another size
  EXPECT_EQ(pool.kept_bytes(), 200u);

  // Full by count: the oldest kept buffer goes.
  pool.recycle(filled(300, 4));
  pool.recycle(filled(400, 5));
  pool.recycle(filled(500, 6));
  EXPECT_EQ(pool.kept_buffers(), 3u);
  EXPECT_FALSE(pool.reuse(200));
  EXPECT_TRUE(pool.reuse(500));

  // Full by bytes, too large and empty buffers.
  PlanePool small(10, 250);
  small.recycle(filled(100, 1));
  small.recycle(filled(100, 2));
  small.recycle(filled(100, 3));
  EXPECT_EQ(small.kept_bytes(), 200u);
  EXPECT_EQ((*small.reuse(100))[0], 3);
  EXPECT_EQ((*small.reuse(100))[0], 2);
  small.recycle(filled(251, 7));
  small.recycle({});
  EXPECT_EQ(small.kept_buffers(), 0u);

  PlanePool none(0, 1000);
  none.recycle(filled(10, 1));
  EXPECT_EQ(none.kept_buffers(), 0u);
}

// A picture's planes return to the shared pool when its last reference goes and
// the next copy of that size lands in the same memory, with the new bytes: packed
// rows (width 64) and rows taken out of a padded plane (width 60).
TEST(PlanePool, PicturesGiveTheirPlanesBackAndCopiesOverwriteThem) {
  for (const int width : {64, 60}) {
    ffmpeg::FramePtr f(av_frame_alloc());
    ASSERT_TRUE(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = 48;
    ASSERT_GE(av_frame_get_buffer(f.get(), 64), 0);
    auto paint = [&](std::uint8_t base) {
      for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? 48 : 24;
        for (int r = 0; r < rows; ++r)
          for (int x = 0; x < f->linesize[p]; ++x)
            f->data[p][r * f->linesize[p] + x] = static_cast<std::uint8_t>(base + p * 50 + r + x);
      }
    };
    auto expect_rows = [&](const Plane& plane, int p, int row_bytes, int rows) {
      ASSERT_EQ(plane.size(), static_cast<std::size_t>(row_bytes * rows));
      for (int r = 0; r < rows; ++r)
        ASSERT_EQ(std::memcmp(plane.data() + r * row_bytes, f->data[p] + r * f->linesize[p], row_bytes), 0)
            << "width " << width << " plane " << p << " row " << r;
    };

    paint(0);
    auto picture = DecodedFrame::from_av_frame(*f);
    ASSERT_TRUE(picture);
    const std::uint8_t* y_memory = picture->y.data();
    SharedFrame shared = share_pooled(std::move(*picture));
    SharedFrame second = shared;
    shared.reset();
    EXPECT_FALSE(PlanePool::shared().reuse(static_cast<std::size_t>(width) * 48)) << "still held";
    second.reset();

    paint(100);
    auto next = DecodedFrame::from_av_frame(*f);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->y.data(), y_memory) << "width " << width;
    expect_rows(next->y, 0, width, 48);
    expect_rows(next->u, 1, width / 2, 24);
    expect_rows(next->v, 2, width / 2, 24);
    share_pooled(std::move(*next)).reset();
  }
}

TEST(PlanePool, GaplessFramesLendTheirBuffersAndWritesCopyFirst) {
  ffmpeg::FramePtr f(av_frame_alloc());
  ASSERT_TRUE(f);
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 64;
  f->height = 48;
  ASSERT_GE(av_frame_get_buffer(f.get(), 1), 0);
  ASSERT_EQ(f->linesize[0], 64);
  ASSERT_EQ(f->linesize[1], 32);
  for (int p = 0; p < 3; ++p)
    std::memset(f->data[p], 40 + p, static_cast<std::size_t>(f->linesize[p]) * (p == 0 ? 48 : 24));

  auto picture = DecodedFrame::from_av_frame(*f);
  ASSERT_TRUE(picture);
  const DecodedFrame& view = *picture;
  EXPECT_TRUE(view.y.borrowed());
  EXPECT_EQ(view.y.data(), f->data[0]) << "no copy";
  EXPECT_EQ(view.u.size(), 32u * 24u);
  EXPECT_EQ(view.v[0], 42);
  EXPECT_EQ(av_buffer_get_ref_count(f->buf[0]), 2) << "the picture holds one reference";

  // A write goes to a private copy: the decoder's buffer keeps its bytes.
  picture->y[0] = 7;
  EXPECT_FALSE(picture->y.borrowed());
  EXPECT_EQ(picture->y[0], 7);
  EXPECT_EQ(f->data[0][0], 40);

  share_pooled(std::move(*picture)).reset();
  EXPECT_EQ(av_buffer_get_ref_count(f->buf[0]), 1) << "released with the picture";
}

}  // namespace
}  // namespace quarn::video
