// The timeline widget through the real OpenGL renderer in an SDL window (Xvfb in the
// test run): a fixture project with a video and an audio lane, a linked pair,
// markers, In/Out and a waveform of a sine made by ffmpeg, written to a PNG that
// is probed pixel by pixel.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "support/screenshot_pixels.hpp"

namespace quarn::ui {
namespace {

using core::Time;

constexpr int kTimelineWidth = 1000;
constexpr int kTimelineHeight = 360;

using fixtures::Rgb;

::testing::AssertionResult shot_near(const unsigned char* px, int x, int y, Rgb want, int tolerance = 14) {
  return fixtures::near(fixtures::pixel(px, kTimelineWidth, x, y), want, tolerance, x, y);
}

core::Project fixture(const std::string& source_id) {
  core::Project p = core::Project::create();
  core::Sequence& seq = p.sequences.at(0);
  core::Track v = core::Track::create("v1", core::TrackKind::Video);
  core::Track a = core::Track::create("a1", core::TrackKind::Audio);
  core::Clip vc = core::Clip::create("vclip", source_id, Time::ZERO, core::time_from_secs(4), Time::ZERO);
  core::Clip ac = core::Clip::create("aclip", source_id, Time::ZERO, core::time_from_secs(4), Time::ZERO);
  vc.link_id = "l1";
  ac.link_id = "l1";
  v.clips = {vc};
  a.clips = {ac};
  seq.tracks = {v, a};
  seq.markers = {core::Marker{"m1", core::time_from_secs(5), "Verse"},
                 core::Marker{"m2", core::time_from_secs(9), "End"}};
  return p;
}

TEST(TimelineScreenshot, ClipsPlayheadAndInOutAreWhereTheGeometrySays) {
  test::ScratchDir dir("quarn-timeline-shot");
  const std::filesystem::path wav = dir.path() / "sine.wav";
  ASSERT_TRUE(test::make_media(
      test::split_args("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 " + wav.string())));
  auto pcm = ingest::load_or_build_pcm_cache(wav, dir.path() / "cache");
  ASSERT_TRUE(pcm) << pcm.error().message();
  WaveformPeaksMap peaks;
  peaks["sine"] = ingest::load_or_build_analysis(wav, *pcm, dir.path() / "cache").peaks;
  ASSERT_FALSE(peaks["sine"].levels.empty());

  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window =
      SDL_CreateWindow("timeline", 0, 0, kTimelineWidth, kTimelineHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  SDL_GL_MakeCurrent(window, gl);
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  load_fonts(ImGui::GetIO());
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 450");

  TimelineViewState view;  // 100 px/s, header 140, ruler 32, lanes 72 + 4
  TimelineInput input{.in_point = core::time_from_secs(6),
                      .out_point = core::time_from_secs(8),
                      .project = fixture("sine"),
                      .view = &view,
                      .playhead = core::time_from_secs(4.5),
                      .waveform_peaks = &peaks};
  std::size_t events = 0;
  std::vector<unsigned char> shot(static_cast<std::size_t>(kTimelineWidth) * kTimelineHeight * 4);
  for (int frame = 0; frame < 3; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kTimelineWidth, kTimelineHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    events += timeline_view_ui(input).events.size();
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    glViewport(0, 0, kTimelineWidth, kTimelineHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (frame == 2) {
      std::vector<unsigned char> raw(shot.size());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, kTimelineWidth, kTimelineHeight, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
      const std::size_t row = static_cast<std::size_t>(kTimelineWidth) * 4;
      for (int y = 0; y < kTimelineHeight; ++y) {
        std::copy_n(&raw[static_cast<std::size_t>(kTimelineHeight - 1 - y) * row], row,
                    &shot[static_cast<std::size_t>(y) * row]);
      }
    }
    SDL_GL_SwapWindow(window);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(ctx);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  EXPECT_EQ(events, 0u);

  const std::filesystem::path png = dir.path() / "timeline.png";
  ASSERT_NE(stbi_write_png(png.c_str(), kTimelineWidth, kTimelineHeight, 4, shot.data(), kTimelineWidth * 4), 0);
  int w = 0, h = 0, n = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> px(stbi_load(png.c_str(), &w, &h, &n, 4), stbi_image_free);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, kTimelineWidth);
  ASSERT_EQ(h, kTimelineHeight);
  const unsigned char* p = px.get();

  // Lane 0 spans y 32..104, its clip 36..100; lane 1 108..180, its clip 112..176.
  EXPECT_TRUE(shot_near(p, 300, 92, {50, 85, 145}));   // video clip fill
  EXPECT_TRUE(shot_near(p, 300, 114, {40, 110, 90}));  // audio clip fill above the waveform area
  // 4 px below the centre line, where the gain band (unity, at mid height) does not cover it.
  EXPECT_TRUE(shot_near(p, 300, 148, {180, 240, 210}));  // the sine's RMS bar
  EXPECT_TRUE(shot_near(p, 700, 92, {30, 34, 46}));      // the video lane after the clip
  EXPECT_TRUE(shot_near(p, 590, 300, {255, 65, 65}));    // playhead at 4.5 s
  EXPECT_TRUE(shot_near(p, 590, 16, {255, 65, 65}));     // and its head in the ruler
  // In/Out from 6 s to 8 s: (90, 170, 230) at alpha 90 over the ruler's (30, 31, 36).
  EXPECT_TRUE(shot_near(p, 800, 16, {51, 80, 104}));
  EXPECT_TRUE(shot_near(p, 700, 16, {30, 31, 36}));          // the ruler outside In/Out
  EXPECT_TRUE(shot_near(p, 740, 300, {120, 200, 255}, 40));  // In line
  EXPECT_TRUE(shot_near(p, 940, 300, {255, 190, 120}, 40));  // Out line
  EXPECT_TRUE(shot_near(p, 640, 2, {255, 204, 68}, 40));     // marker at 5 s in the ruler
  EXPECT_TRUE(shot_near(p, 60, 300, {18, 18, 22}));          // the background under the headers
}

}  // namespace
}  // namespace quarn::ui
