// The reference for the start-up benchmark: a bare SDL window with an OpenGL 4.5
// core context that draws one empty Dear ImGui frame and ends, noting the moment of
// its swap where QUARN_TEST_FIRST_FRAME_FILE says.
#include "quarn/ui/bare_imgui_window.hpp"

#include "first_frame_clock.hpp"

int main() {
  const quarn::ui::BareImGuiWindow bare("Reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1440, 900,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!bare.error().empty()) return 1;
  SDL_Window* window = bare.window();
  SDL_Event event;
  while (SDL_PollEvent(&event)) ImGui_ImplSDL2_ProcessEvent(&event);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(window);
  // The moment of the first frame, noted as the program under comparison notes it.
  quarn::note_first_frame_clock();
  return 0;
}
