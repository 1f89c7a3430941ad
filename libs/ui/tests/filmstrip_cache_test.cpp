// The filmstrip texture cache on real OpenGL textures of an EGL surfaceless context:
// the per-pass upload budget, the least-recently-used cap, and frames that do not decode.
#define GL_GLEXT_PROTOTYPES
#include "quarn/ui/timeline/filmstrip_cache.hpp"

#include <cstddef>
#include <filesystem>
#include <set>
#include <vector>

#include <stb_image_write.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;
using namespace quarn;
using namespace quarn::ui;

namespace {

std::vector<std::byte> tiny_png() {
  std::vector<std::byte> png;
  const std::uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255};
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::byte>*>(context);
        out->insert(out->end(), static_cast<std::byte*>(data), static_cast<std::byte*>(data) + size);
      },
      &png, 4, 4, 4, pixels, 16);
  return png;
}

// A strip of `frames` one-second PNG frames; the last `broken` of them are not pictures.
ingest::ThumbStrip make_strip(const fs::path& path, std::size_t frames, std::size_t broken = 0) {
  const std::vector<std::byte> png = tiny_png();
  const std::vector<std::byte> junk(16, std::byte{0x42});
  std::vector<std::span<const std::byte>> spans;
  for (std::size_t i = 0; i < frames; ++i) spans.emplace_back(i + broken < frames ? png : junk);
  EXPECT_TRUE(ingest::write_thumb_strip(path, 4, 4, 1'000'000, spans));
  auto strip = ingest::ThumbStrip::open(path);
  EXPECT_TRUE(strip);
  return std::move(*strip);
}

core::Time second(std::int64_t s) { return core::Time::create(s, 1); }

GLuint gl_name(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id)); }

class FilmstripGl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = gpu::Device::create_headless();
    ASSERT_TRUE(made) << made.error().message();
    device = std::move(*made);
    cache.request_repaint = [this] { ++repaints; };
  }
  gpu::Device device;
  test::ScratchDir dir{"filmstrip-gl"};
  FilmstripCache cache;
  int repaints = 0;
};

TEST_F(FilmstripGl, FifthUploadOfAPassWaitsForTheNext) {
  cache.insert("m", make_strip(dir / "m.thumbs", 10));
  cache.begin_pass(1);
  std::vector<ImTextureID> got;
  for (int i = 0; i < 4; ++i) {
    auto t = timeline_thumb_texture(cache, "m", second(i));
    ASSERT_TRUE(t) << i;
    EXPECT_TRUE(glIsTexture(gl_name(*t)));
    got.push_back(*t);
  }
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, gl_name(got[0]));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 4);
  EXPECT_FALSE(timeline_thumb_texture(cache, "m", second(4)));
  EXPECT_EQ(repaints, 1);
  // A cached frame needs no upload; a second begin in the pass changes nothing.
  EXPECT_EQ(timeline_thumb_texture(cache, "m", core::Time::create(3, 2)), got[1]);
  cache.begin_pass(1);
  EXPECT_FALSE(timeline_thumb_texture(cache, "m", second(4)));
  cache.begin_pass(2);
  EXPECT_TRUE(timeline_thumb_texture(cache, "m", second(4)));
  EXPECT_EQ(cache.uploads_left(), 3u);
  EXPECT_EQ(cache.generation(), 2u);
  EXPECT_FALSE(timeline_thumb_texture(cache, "other", second(0)));
}

TEST_F(FilmstripGl, OldestUnusedTextureGoesPastTheCap) {
  cache.insert("m", make_strip(dir / "m.thumbs", 300));
  std::uint64_t pass = 0;
  for (int frame = 0; frame < 256; ++frame) {
    if (frame % 4 == 0) cache.begin_pass(++pass);
    ASSERT_TRUE(timeline_thumb_texture(cache, "m", second(frame)));
  }
  const GLuint oldest_used = gl_name(*timeline_thumb_texture(cache, "m", second(1)));
  cache.begin_pass(++pass);
  ASSERT_TRUE(timeline_thumb_texture(cache, "m", second(256)));
  ASSERT_TRUE(timeline_thumb_texture(cache, "m", second(0)));  // used again in this pass
  EXPECT_EQ(cache.texture_count(), 257u);
  cache.begin_pass(++pass);
  EXPECT_EQ(cache.texture_count(), 256u);
  const auto& textures = cache.entry("m")->textures;
  EXPECT_TRUE(textures.contains(0));
  EXPECT_TRUE(textures.contains(256));
  // One of frames 2 and 3, last used in the first pass, is gone with its texture.
  EXPECT_EQ(textures.contains(2) + textures.contains(3), 1);
  EXPECT_TRUE(textures.contains(1));
  EXPECT_TRUE(glIsTexture(oldest_used));
}

TEST_F(FilmstripGl, UndecodableFrameCostsNoUploadAndReplacingTheStripDropsTextures) {
  cache.insert("m", make_strip(dir / "m.thumbs", 3, /*broken=*/1));
  cache.begin_pass(1);
  EXPECT_FALSE(timeline_thumb_texture(cache, "m", second(2)));
  EXPECT_FALSE(timeline_thumb_texture(cache, "m", second(99)));  // past the end: the last frame
  EXPECT_EQ(cache.uploads_left(), 4u);
  const auto first = timeline_thumb_texture(cache, "m", core::Time::create(-3, 1));
  ASSERT_TRUE(first);
  const GLuint name = gl_name(*first);
  cache.insert("m", make_strip(dir / "m2.thumbs", 3));
  EXPECT_EQ(cache.texture_count(), 0u);
  EXPECT_FALSE(glIsTexture(name));
  cache = FilmstripCache{};
  EXPECT_FALSE(cache.last_pass());
  EXPECT_EQ(cache.generation(), 0u);
  EXPECT_EQ(cache.uploads_left(), 0u);
}

}  // namespace
