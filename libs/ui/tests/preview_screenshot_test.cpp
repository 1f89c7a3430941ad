// The Preview pane through the real OpenGL renderer in an SDL window (Xvfb in the
// test run): clips of a file made by ffmpeg, composed from the pictures the
// decoder thread delivers; the pictures are probed pixel by pixel.
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/screenshot_pixels.hpp"

namespace quarn::ui {
namespace {

constexpr int kPreviewWidth = 960;
constexpr int kPreviewHeight = 600;

using fixtures::near;
using fixtures::Rgb;

Rgb pixel(const unsigned char* px, int x, int y) { return fixtures::pixel(px, kPreviewWidth, x, y); }

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;
  Window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("preview", 0, 0, kPreviewWidth, kPreviewHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) return;
    gl = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, gl);
    imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    load_fonts(ImGui::GetIO());
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 450");
  }
  ~Window() {
    if (imgui != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(imgui);
    }
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // One frame of the pane alone in the window; the back buffer, top row first.
  std::vector<unsigned char> frame(App& app) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    begin_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kPreviewWidth, kPreviewHeight));
    ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    preview_tab_ui(app);
    ImGui::End();
    ImGui::Render();
    SDL_GL_MakeCurrent(window, gl);
    // The preview's render target may still be bound: draw to the window's buffer.
    using BindFramebuffer = void (*)(GLenum, GLuint);
    reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"))(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kPreviewWidth, kPreviewHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<unsigned char> raw(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight * 4), shot(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kPreviewWidth, kPreviewHeight, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const std::size_t row = static_cast<std::size_t>(kPreviewWidth) * 4;
    for (int y = 0; y < kPreviewHeight; ++y) {
      std::copy_n(&raw[static_cast<std::size_t>(kPreviewHeight - 1 - y) * row], row,
                  &shot[static_cast<std::size_t>(y) * row]);
    }
    SDL_GL_SwapWindow(window);
    return shot;
  }
};

// The six colour bars of testsrc2, left to right; their lowest part stays clear of
// the moving patterns during the first two seconds.
constexpr Rgb kBars[] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};

// One window, device and application for the suite: the configuration root is
// resolved once per process.
class PreviewScreenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir("quarn-preview-shot");
    setenv("QUARN_CONFIG_DIR", (dir_->path() / "config").c_str(), 1);
    setenv("QUARN_CACHE_DIR", (dir_->path() / "cache").c_str(), 1);
    media_ = new std::filesystem::path(dir_->path() / "testsrc.mp4");
    ASSERT_TRUE(test::make_media(
        test::split_args("-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -pix_fmt yuv420p " + media_->string())));
    window_ = new Window;
    ASSERT_NE(window_->imgui, nullptr) << SDL_GetError();
    auto device = gpu::Device::from_current_context(
        [win = window_->window, gl = window_->gl] { return SDL_GL_MakeCurrent(win, gl) == 0; });
    ASSERT_TRUE(device.has_value()) << device.error().message();
    GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
    RenderState render{*device, device->queue()};
    auto made = App::create(std::nullopt, std::move(gpu), std::move(render));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    app_ = made->release();
    // What the import does for a video source: the decoder learns where it is.
    ASSERT_TRUE(app_->decoding.decoder->open_source("m1", media_->string()).has_value());
  }
  static void TearDownTestSuite() {
    delete app_;
    delete window_;
    delete media_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    app().view.preview_tool = PreviewTool::Move;
    app().view.preview_zoom = 1.0f;
    app().view.preview_pan[0] = app().view.preview_pan[1] = 0.0f;
  }

  // A project of the file's two seconds on `tracks` (first on top), `selected` chosen.
  void load(std::vector<core::Track> tracks, std::string selected, double playhead_secs) {
    core::Project p = core::Project::create();
    core::MediaItem item;
    item.id = "m1";
    item.file_path = media_->string();
    item.duration = core::time_from_secs(2);
    item.has_video = true;
    p.media_bin.insert(item);
    p.sequences.at(0).tracks = std::move(tracks);
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.selection = {std::move(selected)};
    app().edit.playhead = core::time_from_secs(playhead_secs);
  }
  static core::Track track_with(std::string track_id, std::string clip_id, float scale) {
    core::Track track = core::Track::create(std::move(track_id), core::TrackKind::Video);
    core::Clip clip =
        core::Clip::create(std::move(clip_id), "m1", core::Time::ZERO, core::time_from_secs(2), core::Time::ZERO);
    core::Transform t = core::Transform::identity();
    t.scale = {scale, scale};
    clip.transform = core::Animatable<core::Transform>::constant(t);
    track.clips = {clip};
    return track;
  }

  // Draws until the composed frame holds every picture it asked for (the decoder
  // works in the background), at most about four seconds.
  std::vector<unsigned char> settle() {
    std::vector<unsigned char> shot;
    for (int i = 0; i < 400; ++i) {
      shot = window_->frame(app());
      if (app().rendering.frame_valid && i > 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shot;
  }

  // The frame fitted into the canvas logged in the last frame.
  static std::array<float, 4> fitted_image() {
    const ItemRecord* canvas = last_frame_items().find("clip_canvas_drag");
    if (canvas == nullptr) return {0, 0, 0, 0};
    const float cw = canvas->max.x - canvas->min.x, ch = canvas->max.y - canvas->min.y;
    const float iw = std::min(cw, ch * 16.0f / 9.0f), ih = iw * 9.0f / 16.0f;
    const float ix = canvas->min.x + (cw - iw) / 2.0f, iy = canvas->min.y + (ch - ih) / 2.0f;
    return {ix, iy, ix + iw, iy + ih};
  }

  static App& app() { return *app_; }
  static void keep(const std::filesystem::path& png) {
    if (const char* dir = std::getenv("QUARN_SCREENSHOT_DIR")) {
      std::filesystem::copy_file(png, std::filesystem::path(dir) / png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  static test::ScratchDir* dir_;
  static std::filesystem::path* media_;
  static Window* window_;
  static App* app_;
};
test::ScratchDir* PreviewScreenshot::dir_ = nullptr;
std::filesystem::path* PreviewScreenshot::media_ = nullptr;
Window* PreviewScreenshot::window_ = nullptr;
App* PreviewScreenshot::app_ = nullptr;

TEST_F(PreviewScreenshot, OutlineHandlesAndCropShadeLieWhereTheGeometrySays) {
  // The clip at half size in the middle, over the same picture at full size below.
  load({track_with("v1", "c1", 0.5f), track_with("v2", "c2", 1.0f)}, "c1", 0.5);
  std::vector<unsigned char> shot = settle();
  ASSERT_TRUE(app().rendering.frame_valid) << "no decoded picture arrived";
  shot = window_->frame(app());
  ASSERT_NE(last_frame_items().find("clip_canvas_drag"), nullptr);

  const std::filesystem::path png = dir_->path() / "preview.png";
  ASSERT_NE(stbi_write_png(png.c_str(), kPreviewWidth, kPreviewHeight, 4, shot.data(), kPreviewWidth * 4), 0);
  keep(png);
  int pw = 0, ph = 0, n = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> px(stbi_load(png.c_str(), &pw, &ph, &n, 4), stbi_image_free);
  ASSERT_NE(px, nullptr);

  // The clip's rectangle at half size in the middle of the fitted frame.
  const auto [ix, iy, ix1, iy1] = fitted_image();
  const float iw = ix1 - ix, ih = iy1 - iy;
  const float l = ix + 0.25f * iw, r = ix + 0.75f * iw, t = iy + 0.25f * ih, b = iy + 0.75f * ih;
  const float mx = (l + r) / 2.0f, my = (t + b) / 2.0f;
  const auto at = [&](float x, float y) { return pixel(px.get(), static_cast<int>(x), static_cast<int>(y)); };

  // The outline between the handles, on each edge: a 1.5-point stroke, so the
  // bluest of the three pixels across it.
  const auto across = [&](float x, float y, bool vertical) {
    Rgb best{0, 0, 0};
    for (int d = -1; d <= 1; ++d) {
      const Rgb c = vertical ? at(x + float(d), y) : at(x, y + float(d));
      if (c.b > best.b) best = c;
    }
    return best;
  };
  for (const auto& [x, y] : {std::pair{l, (t + my) / 2}, {r, (t + my) / 2}}) {
    EXPECT_TRUE(near(across(x, y, true), {100, 180, 255}, 40, int(x), int(y)));
  }
  for (const auto& [x, y] : {std::pair{(l + mx) / 2, t}, {(l + mx) / 2, b}}) {
    EXPECT_TRUE(near(across(x, y, false), {100, 180, 255}, 40, int(x), int(y)));
  }
  // Eight white handles on the corners and the edge midpoints.
  for (const auto& [x, y] : {std::pair{l, t}, {r, t}, {l, b}, {r, b}, {mx, t}, {mx, b}, {l, my}, {r, my}}) {
    EXPECT_TRUE(near(at(x, y), {255, 255, 255}, 30, int(x), int(y)));
  }
  // The decoded picture inside the clip's rectangle: the source's six bars.
  for (std::size_t i = 0; i < 6; ++i) {
    const float x = l + (static_cast<float>(i) + 0.5f) / 6.0f * (r - l), y = t + 0.95f * (b - t);
    EXPECT_TRUE(near(at(x, y), kBars[i], 40, int(x), int(y))) << "bar " << i;
  }

  // The crop tool with the middle half of the clip kept. The full-frame clip below
  // shows through around the crop; there the crop tool darkens the same pixels by
  // black at alpha 150.
  {
    core::Clip& c = app().edit.history.current().sequences.at(0).tracks.at(0).clips.mut().front();
    c.crop = core::Animatable<core::Rect>::constant(core::Rect{0.25f, 0.25f, 0.5f, 0.5f});
    app().edit.history.note_in_place_change();
  }
  shot = settle();
  const float probe_x = l + 0.1f * (r - l), probe_y = my;
  const Rgb plain = pixel(shot.data(), int(probe_x), int(probe_y));
  app().view.preview_tool = PreviewTool::Crop;
  shot = settle();
  const std::filesystem::path crop_png = dir_->path() / "preview-crop.png";
  ASSERT_NE(stbi_write_png(crop_png.c_str(), kPreviewWidth, kPreviewHeight, 4, shot.data(), kPreviewWidth * 4), 0);
  keep(crop_png);
  ASSERT_GT(plain.r + plain.g + plain.b, 90) << "the clip below must show a bright pixel there";
  const Rgb shaded = pixel(shot.data(), int(probe_x), int(probe_y));
  const auto dark = [](int v) { return v * 105 / 255; };
  EXPECT_TRUE(near(shaded, {dark(plain.r), dark(plain.g), dark(plain.b)}, 10, int(probe_x), int(probe_y)))
      << "unshaded (" << plain.r << ", " << plain.g << ", " << plain.b << ")";
  // Inside the crop nothing is shaded.
  const Rgb kept_move = at(mx + 0.1f * (r - l), my + 0.1f * (b - t));
  const Rgb kept_crop = pixel(shot.data(), int(mx + 0.1f * (r - l)), int(my + 0.1f * (b - t)));
  EXPECT_TRUE(near(kept_crop, kept_move, 12, int(mx), int(my)));
}

// After a seek the first composition may still show the picture decoded for the
// old playhead; the one decoded for the new playhead must replace it when it comes.
TEST_F(PreviewScreenshot, APictureDecodedAfterASeekReplacesTheOneShown) {
  load({track_with("v1", "c1", 1.0f)}, "", 0.5);
  const std::vector<unsigned char> before = settle();
  ASSERT_TRUE(app().rendering.frame_valid) << "no decoded picture arrived";

  const std::uint64_t inserted = app().decoding.decoder->frames_inserted();
  app().edit.playhead = core::time_from_secs(1.5);
  for (int i = 0; i < 400 && app().decoding.decoder->frames_inserted() == inserted; ++i) {
    (void)window_->frame(app());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(app().decoding.decoder->frames_inserted(), inserted) << "the new playhead's picture never arrived";
  std::vector<unsigned char> shown;
  for (int i = 0; i < 5; ++i) shown = window_->frame(app());
  // The same playhead composed afresh.
  app().rendering.frame_valid = false;
  std::vector<unsigned char> fresh;
  for (int i = 0; i < 5; ++i) fresh = window_->frame(app());

  const auto [ix, iy, ix1, iy1] = fitted_image();
  const auto differing = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    std::size_t count = 0;
    for (int y = int(iy) + 2; y < int(iy1) - 2; ++y) {
      for (int x = int(ix) + 2; x < int(ix1) - 2; ++x) {
        const Rgb p = pixel(a.data(), x, y), q = pixel(b.data(), x, y);
        if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++count;
      }
    }
    return count;
  };
  const auto area = static_cast<std::size_t>((ix1 - ix) * (iy1 - iy));
  ASSERT_GT(differing(before, fresh), area / 100) << "the two playheads must show different pictures";
  EXPECT_LT(differing(shown, fresh), area / 1000) << "the picture of the old playhead is still shown";
}

}  // namespace
}  // namespace quarn::ui
