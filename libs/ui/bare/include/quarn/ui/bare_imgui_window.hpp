#pragma once
// A bare SDL window with an OpenGL 4.5 core context and Dear ImGui's SDL2 and OpenGL3
// back ends on it, for the programs and tests that want Dear ImGui without the shell:
// the start-up benchmark's reference, the UI driver's demo and the toolkit's frame
// test. Header only, so that the reference links nothing of ours.
#include <string>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

namespace quarn::ui {

class BareImGuiWindow {
 public:
  BareImGuiWindow(const char* title, int x, int y, int width, int height, Uint32 flags) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error_ = SDL_GetError();
      return;
    }
    sdl_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(title, x, y, width, height, flags);
    gl_ = window_ != nullptr ? SDL_GL_CreateContext(window_) : nullptr;
    if (gl_ == nullptr) {
      error_ = SDL_GetError();
      return;
    }
    SDL_GL_MakeCurrent(window_, gl_);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    imgui_ = true;
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_) || !ImGui_ImplOpenGL3_Init("#version 450"))
      error_ = "Dear ImGui's back ends did not start";
  }
  BareImGuiWindow(const BareImGuiWindow&) = delete;
  BareImGuiWindow& operator=(const BareImGuiWindow&) = delete;
  ~BareImGuiWindow() {
    if (imgui_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    if (gl_ != nullptr) SDL_GL_DeleteContext(gl_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (sdl_) SDL_Quit();
  }

  // Empty once the window, its context and both back ends are up; else what failed.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  [[nodiscard]] SDL_Window* window() const noexcept { return window_; }

 private:
  std::string error_;
  bool sdl_ = false;
  bool imgui_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
};

}  // namespace quarn::ui
