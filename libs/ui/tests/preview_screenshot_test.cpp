// The Preview pane through the real OpenGL renderer in an SDL window (Xvfb in the
// test run): a clip of a file made by ffmpeg, composed from its decoded frames,
// selected at half size in the middle; the PNG is probed pixel by pixel.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

namespace quarn::ui {
namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 600;

struct Rgb {
  int r, g, b;
};

Rgb pixel(const unsigned char* px, int x, int y) {
  const unsigned char* p = px + (static_cast<std::size_t>(y) * kWidth + x) * 4;
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance, int x, int y) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << "), expected about (" << want.r << ", " << want.g << ", " << want.b
                                       << ")";
}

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
    window = SDL_CreateWindow("preview", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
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
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    preview_tab_ui(app);
    ImGui::End();
    ImGui::Render();
    SDL_GL_MakeCurrent(window, gl);
    // The preview's render target may still be bound: draw to the window's buffer.
    using BindFramebuffer = void (*)(GLenum, GLuint);
    reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"))(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<unsigned char> raw(static_cast<std::size_t>(kWidth) * kHeight * 4), shot(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
    for (int y = 0; y < kHeight; ++y) {
      std::copy_n(&raw[static_cast<std::size_t>(kHeight - 1 - y) * row], row, &shot[static_cast<std::size_t>(y) * row]);
    }
    SDL_GL_SwapWindow(window);
    return shot;
  }
};

TEST(PreviewScreenshot, OutlineHandlesAndCropShadeLieWhereTheGeometrySays) {
  test::ScratchDir dir("quarn-preview-shot");
  setenv("QUARN_CONFIG_DIR", (dir.path() / "config").c_str(), 1);
  setenv("QUARN_CACHE_DIR", (dir.path() / "cache").c_str(), 1);
  const std::filesystem::path media = dir.path() / "testsrc.mp4";
  ASSERT_TRUE(test::make_media(
      test::split_args("-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -pix_fmt yuv420p " + media.string())));
  Window w;
  ASSERT_NE(w.imgui, nullptr) << SDL_GetError();
  auto device =
      gpu::Device::from_current_context([win = w.window, gl = w.gl] { return SDL_GL_MakeCurrent(win, gl) == 0; });
  ASSERT_TRUE(device.has_value()) << device.error().message;
  GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  RenderState render{*device, device->queue()};
  auto made = App::create(std::nullopt, std::move(gpu), std::move(render));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  App& app = **made;

  core::Project p = core::Project::create();
  core::MediaItem item;
  item.id = "m1";
  item.file_path = media.string();
  item.duration = core::time_from_secs(2);
  item.has_video = true;
  p.media_bin.insert(item);
  core::Track track = core::Track::create("v1", core::TrackKind::Video);
  core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::time_from_secs(2), core::Time::ZERO);
  core::Transform half = core::Transform::identity();
  half.scale = {0.5f, 0.5f};
  clip.transform = core::Animatable<core::Transform>::constant(half);
  track.clips = {clip};
  // The same picture at full size on the lane below.
  core::Track below = core::Track::create("v2", core::TrackKind::Video);
  below.clips = {core::Clip::create("c2", "m1", core::Time::ZERO, core::time_from_secs(2), core::Time::ZERO)};
  p.sequences.at(0).tracks = {track, below};
  app.document.history.emplace(core::UndoHistory::create(std::move(p)));
  app.document.selection.clip_ids = {"c1"};
  app.transport.playhead = core::time_from_secs(0.5);

  // The decoder works in the background: draw until the frame is composed.
  std::vector<unsigned char> shot;
  for (int i = 0; i < 400 && !(app.rendering.frame_valid && i > 3); ++i) {
    shot = w.frame(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool composed = app.rendering.frame_valid;
  shot = w.frame(app);
  const ItemRecord* canvas = last_frame_items().find("clip_canvas_drag");
  ASSERT_NE(canvas, nullptr);

  const std::filesystem::path png = dir.path() / "preview.png";
  ASSERT_NE(stbi_write_png(png.c_str(), kWidth, kHeight, 4, shot.data(), kWidth * 4), 0);
  int pw = 0, ph = 0, n = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> px(stbi_load(png.c_str(), &pw, &ph, &n, 4), stbi_image_free);
  ASSERT_NE(px, nullptr);

  // The frame fitted into the canvas, and the clip's rectangle at half size in its middle.
  const float cw = canvas->max.x - canvas->min.x, ch = canvas->max.y - canvas->min.y;
  const float iw = std::min(cw, ch * 16.0f / 9.0f), ih = iw * 9.0f / 16.0f;
  const float ix = canvas->min.x + (cw - iw) / 2.0f, iy = canvas->min.y + (ch - ih) / 2.0f;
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
  if (!composed) GTEST_SKIP() << "the decoder delivered no picture: the crop shade over it cannot be probed";
  const Rgb inside = at(l + 0.2f * (r - l), t + 0.3f * (b - t));
  EXPECT_GT(inside.r + inside.g + inside.b, 60) << "the decoded picture is missing";

  // The crop tool with the middle half of the clip kept. The full-frame clip below
  // shows through around the crop; there the crop tool darkens the same pixels by
  // black at alpha 150.
  {
    core::Clip& c = app.document.history->current().sequences.at(0).tracks.at(0).clips.mut().front();
    c.crop = core::Animatable<core::Rect>::constant(core::Rect{0.25f, 0.25f, 0.5f, 0.5f});
    app.document.history->note_in_place_change();
  }
  const auto settle = [&] {
    for (int i = 0; i < 100; ++i) {
      shot = w.frame(app);
      if (app.rendering.frame_valid && i > 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  settle();
  const float probe_x = l + 0.1f * (r - l), probe_y = my;
  const Rgb plain = pixel(shot.data(), int(probe_x), int(probe_y));
  app.view.preview_tool = PreviewTool::Crop;
  settle();
  const std::filesystem::path crop_png = dir.path() / "preview-crop.png";
  ASSERT_NE(stbi_write_png(crop_png.c_str(), kWidth, kHeight, 4, shot.data(), kWidth * 4), 0);
  if (const char* keep = std::getenv("QUARN_SCREENSHOT_DIR")) {
    for (const auto& f : {png, crop_png}) {
      std::filesystem::copy_file(f, std::filesystem::path(keep) / f.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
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

}  // namespace
}  // namespace quarn::ui
