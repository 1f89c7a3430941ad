// One Dear ImGui frame in a real SDL2 window with an OpenGL context (Xvfb in tests),
// read back from the back buffer.
#include <array>
#include <cstdlib>

#include <gtest/gtest.h>

#include "quarn/testing/display.hpp"
#include "quarn/ui/bare_imgui_window.hpp"

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

struct Pixel {
  unsigned char r, g, b, a;
};

Pixel read_pixel(int x, int y_from_top) {
  Pixel p{};
  glReadBuffer(GL_BACK);
  glReadPixels(x, kFrameHeight - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
  return p;
}

}  // namespace

TEST(ImGuiFrame, ButtonPixelsReachBackBuffer) {
  QUARN_NEEDS_DISPLAY();
  const quarn::ui::BareImGuiWindow bare("Quarn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFrameWidth,
                                        kFrameHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_TRUE(bare.error().empty()) << bare.error();

  ImGui::GetStyle().Colors[ImGuiCol_Button] = ImVec4(1.0f, 0.0f, 0.0f, 1.0f);
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.0f, 1.0f, 0.0f, 1.0f);
  // Two frames: the first lays out the window, the second draws it settled.
  for (int frame = 0; frame < 2; ++frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 150));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(20, 20));
    ImGui::Button("##red", ImVec2(100, 60));
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kFrameWidth, kFrameHeight);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
  glFinish();

  const Pixel button = read_pixel(70, 50);       // inside the button
  const Pixel window_bg = read_pixel(180, 130);  // inside the window, outside the button
  const Pixel outside = read_pixel(300, 220);    // the cleared back buffer
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  EXPECT_EQ((std::array<int, 3>{button.r, button.g, button.b}), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ((std::array<int, 3>{window_bg.r, window_bg.g, window_bg.b}), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ((std::array<int, 3>{outside.r, outside.g, outside.b}), (std::array<int, 3>{0, 0, 255}));
}
