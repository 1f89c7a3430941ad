// The shell's frame drawer on the real OpenGL renderer in an SDL window (Xvfb and
// Mesa's software rasteriser in the test run, whose window keeps its back buffer):
// after every frame, however little of it was drawn, the back buffer must hold the
// frame a whole drawing makes, byte for byte, and the window on the X server what
// the back buffer holds. The frames change a progress bar, move a window over a
// cached region, change a texture's pixels under its id and resize the window.
#include "quarn/ui/shell/frame_drawer.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "quarn/platform/window.hpp"
#include "quarn/ui/paint/cached_region.hpp"
#include "quarn/ui/paint/texture_upload.hpp"
#include "quarn/ui/shell/damage_boxes.hpp"
#include "quarn/ui/toolkit/fonts.hpp"

// Last: Xlib's macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <SDL_syswm.h>

namespace quarn::ui {
namespace {

using Bytes = std::vector<unsigned char>;

struct DrawerScene {
  float progress = 0.2f;
  ImVec2 over_at{40, 40};  // the small window over the cached rows
  int counter = 0;         // shown at the rows' top right, far from the bar
};

struct Frame {
  DrawnFrame drawn;
  Bytes back;   // the back buffer after drawing, rows from the bottom
  Bytes whole;  // the same frame drawn whole elsewhere
  Bytes shown;  // the window on the server after the present, rows from the bottom
  int width = 0, height = 0;
};

class FrameDrawerGl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = platform::Window::open({.title = "drawer", .width = 640, .height = 400});
    ASSERT_TRUE(window.has_value()) << window.error().message();
    window_.emplace(std::move(*window));
    ASSERT_TRUE(window_->create_gl_context().has_value());
    window_->show();
    if (!window_->keeps_back_buffer()) GTEST_SKIP() << "this display's GL cannot show part of a back buffer";
    // What is shown before the window manager maps the window is lost on the server.
    ASSERT_TRUE(wait_viewable()) << "the window was not mapped within ten seconds";
    ctx_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    load_fonts(ImGui::GetIO());
    ImGui_ImplSDL2_InitForOpenGL(window_->sdl_window(), window_->gl_context());
    ImGui_ImplOpenGL3_Init("#version 450");
    glGenTextures(1, &texture_);
    fill(220, 40, 40);
    drawer_.emplace();
  }

  void TearDown() override {
    if (window_ && window_->has_gl_context()) window_->make_current();
    drawer_.reset();
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
    if (fbo_texture_ != 0) glDeleteTextures(1, &fbo_texture_);
    if (ctx_ != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(ctx_);
    }
    window_.reset();
  }

  // New pixels under the texture's id, as an upload tells them.
  void fill(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    note_texture_upload(image());
  }

  ImTextureID image() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_)); }

  void ui(const DrawerScene& s) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(size.x, size.y - 80));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    begin_cached_region(list, 77);
    for (int i = 0; i < 10; ++i) ImGui::Text("Row %d of the cached list", i);
    end_cached_region(list, 77);
    ImGui::Image(image(), ImVec2(48, 32));
    ImGui::SetCursorScreenPos(ImVec2(size.x - 90, 8));
    ImGui::Text("%04d", s.counter);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(0, size.y - 70));
    ImGui::SetNextWindowSize(ImVec2(size.x, 60));
    ImGui::Begin("job", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::ProgressBar(s.progress, ImVec2(260, 0));
    ImGui::End();
    ImGui::SetNextWindowPos(s.over_at);
    ImGui::SetNextWindowSize(ImVec2(150, 70));
    ImGui::Begin("over", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("Over the rows");
    ImGui::End();
  }

  Frame frame(const DrawerScene& s) {
    SDL_Event e;
    bool exposed = false;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      exposed |= e.type == SDL_WINDOWEVENT;
    }
    if (exposed) drawer_->show_whole();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ui(s);
    ImGui::Render();
    ImDrawData& data = *ImGui::GetDrawData();
    Frame f;
    f.width = window_->drawable_size().width;
    f.height = window_->drawable_size().height;
    f.whole = drawn_whole(data, f.width, f.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f.drawn = drawer_->draw(*window_, data);
    f.back = read(f.width, f.height);
    drawer_->present(*window_);
    glFinish();
    f.shown = on_server(f.width, f.height);
    return f;
  }

  // The frame drawn whole into a framebuffer of its own, from a copy of its lists
  // (the drawer edits the frame's own).
  Bytes drawn_whole(const ImDrawData& data, int width, int height) {
    if (fbo_ == 0 || fbo_width_ != width || fbo_height_ != height) {
      if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
      if (fbo_texture_ != 0) glDeleteTextures(1, &fbo_texture_);
      glCreateTextures(GL_TEXTURE_2D, 1, &fbo_texture_);
      glTextureStorage2D(fbo_texture_, 1, GL_RGBA8, width, height);
      glCreateFramebuffers(1, &fbo_);
      glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, fbo_texture_, 0);
      fbo_width_ = width;
      fbo_height_ = height;
    }
    std::vector<ImDrawList*> lists;
    for (int n = 0; n < data.CmdListsCount; ++n) lists.push_back(data.CmdLists[n]->CloneOutput());
    ImDrawData copy = data;
    copy.CmdLists = lists.data();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width, height);
    const ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(c.x, c.y, c.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&copy);
    Bytes px = read(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (ImDrawList* l : lists) IM_DELETE(l);
    return px;
  }

  static Bytes read(int width, int height) {
    Bytes px(std::size_t(width) * std::size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    if (bound == 0) glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  bool wait_viewable() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_->sdl_window(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    for (int i = 0; i < 1000; ++i) {
      SDL_PumpEvents();
      XWindowAttributes attributes;
      if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0 &&
          attributes.map_state == IsViewable)
        return true;
      SDL_Delay(10);
    }
    return false;
  }

  // RGBA with rows from the bottom, as GL reads, alpha taken as the back buffer's.
  Bytes on_server(int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_->sdl_window(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return {};
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image =
        XGetImage(display, info.info.x11.window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    Bytes px(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, height - 1 - y);
        unsigned char* out = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        out[0] = static_cast<unsigned char>((p >> 16) & 0xff);
        out[1] = static_cast<unsigned char>((p >> 8) & 0xff);
        out[2] = static_cast<unsigned char>(p & 0xff);
        out[3] = 0;
      }
    }
    XDestroyImage(image);
    return px;
  }

  std::optional<platform::Window> window_;
  ImGuiContext* ctx_ = nullptr;
  std::optional<FrameDrawer> drawer_;
  GLuint texture_ = 0, fbo_ = 0, fbo_texture_ = 0;
  int fbo_width_ = 0, fbo_height_ = 0;
};

::testing::AssertionResult same(const Bytes& got, const Bytes& want, int width, bool colour_only) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); i += 4) {
    for (std::size_t c = 0; c < (colour_only ? 3u : 4u); ++c) {
      if (got[i + c] == want[i + c]) continue;
      const std::size_t p = i / 4;
      return ::testing::AssertionFailure() << "pixel (" << p % std::size_t(width) << ", " << p / std::size_t(width)
                                           << ") from the bottom differs in channel " << c << ": " << int(got[i + c])
                                           << " against " << int(want[i + c]);
    }
  }
  return ::testing::AssertionSuccess();
}

void expect_right(const char* what, const Frame& f) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(same(f.back, f.whole, f.width, false)) << "the back buffer against the frame drawn whole";
  EXPECT_TRUE(same(f.shown, f.back, f.width, true)) << "the window against the back buffer";
}

TEST_F(FrameDrawerGl, EveryFrameIsTheWholeFrameHoweverLittleIsDrawn) {
  DrawerScene s;
  // The first frame is swapped, the one after it drawn whole into the new buffer.
  Frame f = frame(s);
  EXPECT_TRUE(f.drawn.whole);
  if (!f.drawn.swapped) expect_right("first", f);
  f = frame(s);
  expect_right("second", f);
  // The rows stay the same: the region cache copies them now, from under the window
  // over them, which must not end up in the copy.
  f = frame(s);
  expect_right("the same again", f);
  f = frame(s);
  EXPECT_TRUE(f.drawn.drawn.empty()) << "nothing changed";
  expect_right("nothing changed", f);

  s.progress = 0.6f;
  f = frame(s);
  EXPECT_FALSE(f.drawn.whole);
  EXPECT_LT(boxes_area(f.drawn.drawn), f.width * f.height / 10) << "the bar, not the window";
  expect_right("the bar grew", f);

  // Two changes far apart: a box each, each pass cut from the frame's own scissors.
  s.progress = 0.4f;
  s.counter = 7;
  f = frame(s);
  EXPECT_FALSE(f.drawn.whole);
  EXPECT_EQ(f.drawn.drawn.size(), 2u) << drawn_boxes_text(f.drawn.drawn);
  EXPECT_LT(boxes_area(f.drawn.drawn), f.width * f.height / 8) << drawn_boxes_text(f.drawn.drawn);
  expect_right("the bar and the counter", f);

  s.over_at = ImVec2(300, 150);
  f = frame(s);
  EXPECT_FALSE(f.drawn.whole);
  expect_right("the window over the rows moved away", f);
  f = frame(s);
  expect_right("the rows from their copy", f);

  fill(40, 40, 220);
  f = frame(s);
  EXPECT_FALSE(f.drawn.whole);
  EXPECT_FALSE(f.drawn.drawn.empty()) << "new pixels in the texture";
  expect_right("the texture's new pixels", f);

  // The window manager gives the new size in its own time, SDL learns it later still:
  // every frame meanwhile is drawn whole, and right.
  // A swapped frame was drawn into the buffer of the size before, whatever it held.
  SDL_SetWindowSize(window_->sdl_window(), 720, 460);
  f = frame(s);
  EXPECT_TRUE(f.drawn.whole);
  int frames = 0;
  for (bool partial = false; !partial && frames < 200; ++frames) {
    SDL_Delay(10);
    s.progress = s.progress > 0.5f ? 0.3f : 0.7f;
    f = frame(s);
    partial = !f.drawn.whole;
    if (!f.drawn.swapped)
      expect_right(partial ? "the first frame drawn in part at the new size" : "drawn whole after the resize", f);
  }
  EXPECT_FALSE(f.drawn.whole) << "still drawn whole " << frames << " frames after the resize";
  EXPECT_EQ(f.width, 720);
}

}  // namespace
}  // namespace quarn::ui
