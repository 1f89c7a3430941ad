// The timeline drawn through the shell's region cache in an SDL window (Xvfb in the
// test run) on the real OpenGL renderer: frames whose lanes come from the copy must
// be the frames drawing makes, byte for byte, and a change to what the lanes show or
// to what lies under them must show in the very next frame.
#include "quarn/ui/shell/region_cache.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ingest/thumb_strip.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/paint/cached_region.hpp"
#include "quarn/ui/paint/texture_upload.hpp"
#include "quarn/ui/timeline/filmstrip_cache.hpp"
#include "quarn/ui/timeline/filmstrip_textures.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"
#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui {
namespace {

using core::Time;

constexpr int kWidth = 900;
constexpr int kHeight = 320;

using Pixels = std::vector<unsigned char>;

core::Project fixture() {
  core::Project p = core::Project::create();
  core::Sequence& seq = p.sequences.at(0);
  core::Track v = core::Track::create("v1", core::TrackKind::Video);
  core::Track a = core::Track::create("a1", core::TrackKind::Audio);
  // Two seconds: at one strip frame a second the lane needs fewer tiles than a pass
  // may upload, so a frame shows every tile the next one does.
  core::Clip vc = core::Clip::create("vclip", "m", Time::ZERO, core::time_from_secs(2), Time::ZERO);
  core::Clip ac = core::Clip::create("aclip", "m", Time::ZERO, core::time_from_secs(2), Time::ZERO);
  vc.link_id = "l1";
  ac.link_id = "l1";
  v.clips = {vc};
  a.clips = {ac};
  seq.tracks = {v, a};
  seq.markers = {core::Marker{"m1", core::time_from_secs(5), "Verse"}};
  return p;
}

std::vector<std::byte> solid_png(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::byte> png;
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::byte>*>(context);
        out->insert(out->end(), static_cast<std::byte*>(data), static_cast<std::byte*>(data) + size);
      },
      &png, 4, 4, 4, pixels.data(), 16);
  return png;
}

// Public: the table of changes below edits what the fixture draws.
class RegionCacheGl : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("lanes", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window_, gl_);
    auto device = gpu::Device::from_current_context([this] { return SDL_GL_MakeCurrent(window_, gl_) == 0; });
    ASSERT_TRUE(device) << device.error().message();
    device_ = std::move(*device);
    ctx_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    load_fonts(ImGui::GetIO());
    ImGui_ImplSDL2_InitForOpenGL(window_, gl_);
    ImGui_ImplOpenGL3_Init("#version 450");
    filmstrips_ = FilmstripTextures(upload_on(device_), strips_);
    input_.project = fixture();
    input_.view = &view_;
    input_.playhead = core::time_from_secs(4);
    input_.filmstrips = &filmstrips_;
  }

  void TearDown() override {
    cache_.reset();
    filmstrips_ = FilmstripTextures();
    if (ctx_ != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(ctx_);
    }
    device_ = gpu::Device();
    if (gl_ != nullptr) SDL_GL_DeleteContext(gl_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void add_strip(const std::vector<std::byte>& png) {
    const std::filesystem::path path = dir_.path() / ("m" + std::to_string(++strip_files_) + ".thumbs");
    std::vector<std::span<const std::byte>> frames(4, std::span<const std::byte>(png));
    ASSERT_TRUE(ingest::write_thumb_strip(path, 4, 4, 1'000'000, frames));
    auto strip = ingest::ThumbStrip::open(path);
    ASSERT_TRUE(strip);
    strips_.insert("m", std::move(*strip));
  }

  // One whole frame, through the cache when there is one; the framebuffer as read
  // back before the swap.
  Pixels frame(RegionCacheFrame* stats = nullptr) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    filmstrips_.begin_pass(++pass_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(window_pos_);
    ImGui::SetNextWindowSize(window_size_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    (void)timeline_view_ui(input_);
    if (after_timeline_) after_timeline_();
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const RegionCacheFrame got =
        cache_ ? cache_->prepare(*ImGui::GetDrawData(), ImVec4(0.1f, 0.1f, 0.1f, 1.0f)) : RegionCacheFrame{};
    if (stats != nullptr) *stats = got;
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Pixels px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    SDL_GL_SwapWindow(window_);
    return px;
  }

  // The frame as drawn with no cache: the second one, when the pointer and the
  // filmstrip uploads have settled.
  Pixels drawn() {
    cache_.reset();
    (void)frame();
    return frame();
  }

  // Frames through a fresh cache until one is drawn from its copy.
  void fill_cache() {
    cache_.emplace();
    RegionCacheFrame stats;
    for (int i = 0; i < 4 && stats.drawn_from_copy == 0; ++i) (void)frame(&stats);
    ASSERT_EQ(stats.drawn_from_copy, 1);
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  gpu::Device device_;
  test::ScratchDir dir_{"quarn-region-cache"};
  FilmstripCache strips_;
  FilmstripTextures filmstrips_;
  TimelineViewState view_;
  TimelineInput input_;
  ImVec2 window_pos_{0, 0};
  ImVec2 window_size_{kWidth, kHeight};
  std::function<void()> after_timeline_;  // more drawing in the timeline's window
  std::optional<RegionCache> cache_;
  std::uint64_t pass_ = 0;
  int strip_files_ = 0;
};

// Not EXPECT_EQ on the vectors: a failure would print every byte.
::testing::AssertionResult same_pixels(const Pixels& got, const Pixels& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (got[i + c] != want[i + c]) {
        const std::size_t p = i / 4;
        return ::testing::AssertionFailure()
               << "pixel (" << p % kWidth << ", " << kHeight - 1 - p / kWidth << ") from the top differs in channel "
               << c << ": " << int(got[i + c]) << " against " << int(want[i + c]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RegionCacheGl, LanesFromTheCopyAreTheDrawnLanesByteForByte) {
  add_strip(solid_png(200, 40, 40));
  const Pixels want = drawn();

  cache_.emplace();
  RegionCacheFrame stats;
  // The first frame learns the lanes, the second copies them, the rest use the copy.
  EXPECT_TRUE(same_pixels(frame(&stats), want));
  EXPECT_EQ(stats.copied + stats.drawn_from_copy, 0);
  EXPECT_TRUE(same_pixels(frame(&stats), want));
  EXPECT_EQ(stats.copied, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(same_pixels(frame(&stats), want)) << "frame " << i << " from the copy";
    EXPECT_EQ(stats.drawn_from_copy, 1);
  }
}

TEST_F(RegionCacheGl, AChangeInOrUnderTheLanesShowsInTheNextFrame) {
  struct Case {
    const char* what;
    std::function<void(RegionCacheGl&)> change;
  };
  const Case cases[] = {
      {"a clip added",
       [](RegionCacheGl& t) {
         t.input_.project.sequences.at(0).tracks.at(0).clips.mut().push_back(
             core::Clip::create("late", "m", Time::ZERO, core::time_from_secs(1), core::time_from_secs(3)));
       }},
      {"a clip selected", [](RegionCacheGl& t) { t.input_.selection.clip_ids.insert("vclip"); }},
      {"the filmstrip arriving", [](RegionCacheGl& t) { t.add_strip(solid_png(40, 200, 40)); }},
      {"the window moved", [](RegionCacheGl& t) { t.window_pos_ = ImVec2(7, 5); }},
      {"the window narrower", [](RegionCacheGl& t) { t.window_size_ = ImVec2(kWidth - 150, kHeight); }},
      {"the view zoomed", [](RegionCacheGl& t) { t.view_.pixels_per_second = 130.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input_.project = fixture();
    input_.selection = Selection{};
    view_ = TimelineViewState{};
    window_pos_ = ImVec2(0, 0);
    window_size_ = ImVec2(kWidth, kHeight);
    strips_ = FilmstripCache();
    filmstrips_ = FilmstripTextures(upload_on(device_), strips_);
    ASSERT_NO_FATAL_FAILURE(fill_cache());
    c.change(*this);
    RegionCacheFrame stats;
    const Pixels got = frame(&stats);
    EXPECT_EQ(stats.drawn_from_copy, 0);
    // A change to lanes that were steady is copied at once, for the frame after.
    const Pixels next = frame(&stats);
    EXPECT_EQ(stats.drawn_from_copy, 1);
    const Pixels want = drawn();
    EXPECT_TRUE(same_pixels(got, want));
    EXPECT_TRUE(same_pixels(next, want)) << "from the copy";
  }
}

TEST_F(RegionCacheGl, NewPicturesInAKeptTextureShowInTheNextFrame) {
  // A region of its own over the ruler shows a texture whose pixels change under the
  // same id, with nothing else in the frame changing: only the upload's note tells
  // the cache, and only of the region that draws the texture.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const auto fill = [texture](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    note_texture_upload(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)));
  };
  fill(220, 30, 30);
  after_timeline_ = [texture] {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    begin_cached_region(list, 4242);
    list.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), ImVec2(400, 4), ImVec2(440, 28));
    end_cached_region(list, 4242);
  };
  const Pixels red = drawn();
  cache_.emplace();
  RegionCacheFrame stats;
  Pixels got;
  for (int i = 0; i < 4 && stats.drawn_from_copy < 2; ++i) got = frame(&stats);
  ASSERT_EQ(stats.drawn_from_copy, 2) << "the lanes and the picture from their copies";
  // Two regions of one list, both from their copies.
  EXPECT_TRUE(same_pixels(got, red));
  fill(30, 30, 220);
  got = frame(&stats);
  EXPECT_EQ(stats.drawn_from_copy, 1) << "the lanes still from their copy";
  EXPECT_TRUE(same_pixels(got, drawn()));
  after_timeline_ = nullptr;
  glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace quarn::ui
