// A small program with two buttons for the driver's own end-to-end test: it runs a
// driver script against a real SDL window and OpenGL context.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/ui/bare_imgui_window.hpp"
#include "quarn/ui/driver/driver.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

// Parses the script before it opens a window, so a bad script fails without a display. Each turn
// of the loop then gathers SDL's events, lets the driver add its own, draws the two buttons and
// the status line, and calls the driver on either side of the swap. The exit status is 0 when each
// step ran, 1 when the driver failed or the time ran out, 2 for bad arguments or a bad script and
// 3 when the window did not come up.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quarn_ui_driver_demo SCRIPT OUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  auto script = quarn::ui::driver::parse_script(text.str());
  if (!script) {
    std::fprintf(stderr, "%s\n", script.error().message().c_str());
    return 2;
  }
  const quarn::ui::BareImGuiWindow bare("Quarn driver demo", 0, 0, 480, 320, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!bare.error().empty()) {
    std::fprintf(stderr, "SDL: %s\n", bare.error().c_str());
    return 3;
  }
  SDL_Window* window = bare.window();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_Button] = ImVec4(0.8f, 0.0f, 0.0f, 1.0f);
  style.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.0f, 0.8f, 0.0f, 1.0f);
  style.Colors[ImGuiCol_ButtonActive] = ImVec4(0.0f, 0.0f, 0.8f, 1.0f);

  std::map<std::string, int> clicks{{"Alpha", 0}, {"Beta", 0}};
  std::vector<std::string> drops;
  std::string status = "Ready";
  // The hooks capture status, clicks and drops by reference, so these are declared before the
  // driver and outlive it. The third hook, for playback, stays empty since the demo has no
  // transport.
  quarn::ui::driver::Driver driver(std::move(*script), argv[2], window,
                                   {[&] { return status; },
                                    [&](quarn::core::json::Writer& w) {
                                      w.begin_object();
                                      w.key("status");
                                      w.string(status);
                                      w.key("clicks");
                                      w.begin_object();
                                      for (const auto& [label, n] : clicks) {
                                        w.key(label);
                                        w.u64(static_cast<std::uint64_t>(n));
                                      }
                                      w.end_object();
                                      w.key("hover_colour");
                                      // The hovered button's green as a screenshot shows it: 0.8 *
                                      // 255 = 204.
                                      const float hover[3] = {0.0f, 204.0f, 0.0f};
                                      w.floats(std::span<const float>(hover, 3));
                                      w.key("drops");
                                      w.begin_array();
                                      for (const auto& d : drops) w.string(d);
                                      w.end_array();
                                      w.end_object();
                                    },
                                    {}});

  // A wall-clock bound of 60 s beside the script's own bound in frames, for a display that draws
  // very slowly.
  const Uint64 deadline = SDL_GetTicks64() + 60000;
  while (!driver.finished() && SDL_GetTicks64() < deadline) {
    std::vector<SDL_Event> events;
    SDL_Event polled;
    while (SDL_PollEvent(&polled)) events.push_back(polled);
    // The driver appends to the same list the real events are in, so both take one path through
    // the loop below.
    driver.before_frame(events);
    for (SDL_Event& e : events) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_DROPFILE) {
        drops.emplace_back(e.drop.file);
        // The path belongs to whoever receives the event, whether SDL or the driver made it.
        SDL_free(e.drop.file);
      }
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    quarn::ui::begin_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("demo", nullptr, ImGuiWindowFlags_NoDecoration);
    for (auto& [label, n] : clicks) {
      if (quarn::ui::button(label, ImVec2(160, 60)).clicked) {
        ++n;
        status = "Clicked " + label;
      }
    }
    quarn::ui::text(status);
    ImGui::End();
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Must stand between rendering and the swap: the back buffer's contents are undefined once it
    // has been swapped.
    driver.before_swap();
    SDL_GL_SwapWindow(window);
    driver.after_swap();
  }
  const bool ok = driver.finished() && driver.failure().empty();
  // A run that ends unfinished has no failure text of its own, so it is reported as timed out.
  if (!ok) std::fprintf(stderr, "driver: %s\n", driver.failure().empty() ? "timed out" : driver.failure().c_str());
  return ok ? 0 : 1;
}
