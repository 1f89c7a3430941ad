// The filmstrip textures on real OpenGL textures of an EGL surfaceless context, over
// the model's strips: the per-pass upload budget, the least-recently-used cap, frames
// that do not decode, strips replaced or gone, and the tiles a video or still clip's
// lane draws through the recording painter.
#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include <stb_image_write.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/timeline/filmstrip_textures.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"

namespace fs = std::filesystem;
namespace core = quarn::core;
namespace gpu = quarn::gpu;
namespace ingest = quarn::ingest;
namespace test = quarn::test;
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
    cache = FilmstripTextures(upload_on(device), strips);
    cache.request_repaint = [this] { ++repaints; };
  }
  gpu::Device device;
  test::ScratchDir dir{"filmstrip-gl"};
  FilmstripCache strips;
  FilmstripTextures cache;
  int repaints = 0;
};

TEST_F(FilmstripGl, FifthUploadOfAPassWaitsForTheNext) {
  strips.insert("m", make_strip(dir / "m.thumbs", 10));
  cache.begin_pass(1);
  std::vector<ImTextureID> got;
  for (int i = 0; i < 4; ++i) {
    auto t = cache.texture("m", second(i));
    ASSERT_TRUE(t) << i;
    EXPECT_TRUE(glIsTexture(gl_name(*t)));
    got.push_back(*t);
  }
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, gl_name(got[0]));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 4);
  EXPECT_FALSE(cache.texture("m", second(4)));
  EXPECT_EQ(repaints, 1);
  // A cached frame needs no upload; a second begin in the pass changes nothing.
  EXPECT_EQ(cache.texture("m", core::Time::create(3, 2)), got[1]);
  cache.begin_pass(1);
  EXPECT_FALSE(cache.texture("m", second(4)));
  cache.begin_pass(2);
  EXPECT_TRUE(cache.texture("m", second(4)));
  EXPECT_EQ(cache.uploads_left(), 3u);
  EXPECT_EQ(cache.generation(), 2u);
  EXPECT_FALSE(cache.texture("other", second(0)));
}

TEST_F(FilmstripGl, OldestUnusedTextureGoesPastTheCap) {
  strips.insert("m", make_strip(dir / "m.thumbs", 300));
  std::uint64_t pass = 0;
  for (int frame = 0; frame < 256; ++frame) {
    if (frame % 4 == 0) cache.begin_pass(++pass);
    ASSERT_TRUE(cache.texture("m", second(frame)));
  }
  const GLuint oldest_used = gl_name(*cache.texture("m", second(1)));
  cache.begin_pass(++pass);
  ASSERT_TRUE(cache.texture("m", second(256)));
  ASSERT_TRUE(cache.texture("m", second(0)));  // used again in this pass
  EXPECT_EQ(cache.texture_count(), 257u);
  cache.begin_pass(++pass);
  EXPECT_EQ(cache.texture_count(), 256u);
  const auto& textures = cache.frames("m")->textures;
  EXPECT_TRUE(textures.contains(0));
  EXPECT_TRUE(textures.contains(256));
  // One of frames 2 and 3, last used in the first pass, is gone with its texture.
  EXPECT_EQ(textures.contains(2) + textures.contains(3), 1);
  EXPECT_TRUE(textures.contains(1));
  EXPECT_TRUE(glIsTexture(oldest_used));
}

TEST_F(FilmstripGl, UndecodableFrameCostsNoUploadAndAReplacedOrDroppedStripLosesItsTextures) {
  strips.insert("m", make_strip(dir / "m.thumbs", 3, /*broken=*/1));
  cache.begin_pass(1);
  EXPECT_FALSE(cache.texture("m", second(2)));
  EXPECT_FALSE(cache.texture("m", second(99)));  // past the end: the last frame
  EXPECT_EQ(cache.uploads_left(), 4u);
  const auto first = cache.texture("m", core::Time::create(-3, 1));
  ASSERT_TRUE(first);
  strips.insert("m", make_strip(dir / "m2.thumbs", 3));
  strips.insert("n", make_strip(dir / "n.thumbs", 3));
  const auto other = cache.texture("n", second(0));
  ASSERT_TRUE(other);
  // The replaced strip's frame is not shown for the new one, even in this pass.
  const auto replaced = cache.texture("m", second(0));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(cache.uploads_left(), 1u) << "the replaced strip's frame is uploaded again";
  EXPECT_EQ(cache.texture_count(), 2u);
  // An emptied model (a cleared cache folder) takes every texture with it at the next pass.
  strips = FilmstripCache{};
  EXPECT_FALSE(cache.texture("n", second(0)));
  cache.begin_pass(2);
  EXPECT_EQ(cache.texture_count(), 0u);
  EXPECT_FALSE(glIsTexture(gl_name(*other)));
  EXPECT_FALSE(glIsTexture(gl_name(*replaced)));
}

struct Tile {
  float left, top, right, bottom;
  std::int64_t frame;  // the strip frame's second
  friend bool operator==(const Tile&, const Tile&) = default;
};

std::ostream& operator<<(std::ostream& os, const Tile& t) {
  return os << "[" << t.left << ", " << t.top << " - " << t.right << ", " << t.bottom << ": " << t.frame << " s]";
}

TEST_F(FilmstripGl, LaneTilesStartAtTheClipAndShowTheSourceTimeAtTheirLeftEdge) {
  strips.insert("m", make_strip(dir / "m.thumbs", 10));
  strips.insert("p", make_strip(dir / "p.thumbs", 1));
  // A strip frame's texture is its own: the ids of the frames, from the cache itself.
  std::map<ImTextureID, std::int64_t> frame_of;
  // v1: seconds 3-6 of "m" at 0 s, and a source without a strip at 4 s; a1: "m"
  // again, which as sound shows no pictures; a far clip lets the view scroll.
  core::Project project = core::Project::create();
  core::Sequence& seq = project.sequences.at(0);
  seq.tracks.clear();
  core::Track v1 = core::Track::create("v1", core::TrackKind::Video);
  v1.clips = core::CowVec<core::Clip>({core::Clip::create("c", "m", second(3), second(6), core::Time::ZERO),
                                       core::Clip::create("bare", "none", core::Time::ZERO, second(2), second(4)),
                                       core::Clip::create("far", "none", core::Time::ZERO, second(1), second(100))});
  core::Track a1 = core::Track::create("a1", core::TrackKind::Audio);
  a1.clips = core::CowVec<core::Clip>({core::Clip::create("s", "m", second(3), second(6), core::Time::ZERO)});
  seq.tracks = {v1, a1};
  // A 3 s still of "p" at 0 s, whose strip holds its one picture, and the far clip.
  core::Project stills = core::Project::create();
  core::Track v1_still = core::Track::create("v1", core::TrackKind::Video);
  v1_still.clips = core::CowVec<core::Clip>(
      {core::Clip::generated("still", core::StillContent{core::StillRef{"p", core::Anchor::Center}, second(3)},
                             core::Time::ZERO),
       core::Clip::create("far", "none", core::Time::ZERO, second(1), second(100))});
  stills.sequences.at(0).tracks = {v1_still};

  struct Case {
    const char* name;
    const core::Project& project;
    float scroll;
    bool show;
    std::vector<Tile> want;
  };
  // 100 pixels a second from x 140: the clip's 3 s are 300 pixels. Its body is 36-100
  // high, the tiles 1 pixel inside: 62 square pixels (the strip is square). The left
  // edges 0, 62, 124, 186 and 248 pixels into the clip lie at 3, 3.62, 4.24, 4.86 and
  // 5.48 s.
  const Case cases[] = {
      {"from the clip's start",
       project,
       0,
       true,
       {{140, 37, 202, 99, 3},
        {202, 37, 264, 99, 3},
        {264, 37, 326, 99, 4},
        {326, 37, 388, 99, 4},
        {388, 37, 450, 99, 5}}},
      // Scrolled 100 pixels: the clip starts at 40, its body is cut at 140, and the
      // tile that covers 140 still lies on the clip's grid, at 102.
      {"scrolled past the clip's start",
       project,
       100,
       true,
       {{102, 37, 164, 99, 3}, {164, 37, 226, 99, 4}, {226, 37, 288, 99, 4}, {288, 37, 350, 99, 5}}},
      {"filmstrips off", project, 0, false, {}},
      // A still's clip shows its picture once, as the first tile, which scrolls away
      // with the clip's start.
      {"a still from the clip's start", stills, 0, true, {{140, 37, 202, 99, 0}}},
      {"a still scrolled past its picture", stills, 100, true, {}},
  };
  quarn::ui::testing::Harness h(quarn::ui::testing::HarnessOptions{ImVec2(820, 420)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineViewState view;
    view.scroll_x = c.scroll;
    TimelineInput input{.project = c.project, .view = &view, .show_filmstrips = c.show, .filmstrips = &cache};
    RecordingPainter painter;
    TimelineHits hits;
    h.set_ui([&] {
      painter = RecordingPainter();
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::SetCursorScreenPos(ImVec2(0, 0));
      ImGui::BeginChild("timeline_host", ImVec2(800, 400), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      (void)timeline_view_ui(input, painter, &hits);
      ImGui::EndChild();
      ImGui::PopStyleVar();
    });
    h.frame();
    ASSERT_FALSE(hits.clips.empty());
    ASSERT_FLOAT_EQ(view.scroll_x, c.scroll);
    for (const char* source : {"m", "p"})
      if (const FilmstripTextures::Frames* frames = cache.frames(source))
        for (const auto& [index, texture] : frames->textures) frame_of[texture.texture.toolkit_id()] = index;
    std::vector<Tile> got;
    for (const RecordedShape& shape : painter.shapes()) {
      if (shape.kind != ShapeKind::Image) continue;
      const auto frame = frame_of.find(shape.texture);
      got.push_back({shape.points[0].x, shape.points[0].y, shape.points[1].x, shape.points[1].y,
                     frame == frame_of.end() ? -1 : frame->second});
    }
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(repaints, 0) << "three frames fit one pass's uploads";
}

}  // namespace
