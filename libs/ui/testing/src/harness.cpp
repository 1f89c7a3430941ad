/*
 * Runs a UI callback under a Dear ImGui context that has no window and no renderer, and lets a
 * test drive it by writing input straight into ImGui's io. The script helpers look an item up in
 * the log of the last drawn frame, set the mouse, wheel or keys, and call frame(), which draws the
 * UI once and moves the fake clock. ImGui samples input once per frame, so a press and its release
 * each need a frame of their own. The two scanners at the end read the finished draw lists, which
 * stay valid until the next frame starts.
 */
#include "quarn/ui/testing/harness.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace quarn::ui::testing {
namespace {

// The key map as imgui_impl_sdl (1.86) fills it: ImGui keys onto SDL scancodes.
void fill_key_map(ImGuiIO& io) {
  // The map's values are indices into io.KeysDown, so press() can set the entry for a scancode
  // directly and ImGui finds it under its own key name.
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace

// CreateContext makes the new context current only when there is none, and the code below works on
// the current one, so one harness has to be destroyed before the next is made.
Harness::Harness(HarnessOptions options) : options_(options) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window state, so nothing carries over from
  // one test run to another.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options_.display;
  io.DeltaTime = options_.frame_seconds;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->AddFontDefault();
  // Asking for the pixels is what builds the atlas; NewFrame asserts on a font atlas that was not
  // built. The pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // A placeholder that is not null; no renderer ever looks the texture up.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  fill_key_map(io);
  // ImGui's own value for "no mouse", so nothing counts as hovered until move_to() is called.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

Harness::~Harness() { ImGui::DestroyContext(context_); }

// Input has to be in io before this call, because NewFrame is where ImGui reads it.
void Harness::frame() {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = options_.frame_seconds;
  ImGui::NewFrame();
  begin_frame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(options_.display);
  ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  if (ui_) ui_();
  ImGui::End();
  ImGui::Render();
  // Wheel and characters are events of one frame.
  io.MouseWheel = 0.0f;
  io.MouseWheelH = 0.0f;
  now_ += options_.frame_seconds;
  ++frame_count_;
}

void Harness::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

// The record belongs to the last frame's log, so callers take its centre at once, before they draw
// again.
const ItemRecord& Harness::find(std::string_view label) {
  if (frame_count_ == 0) frame();
  const ItemRecord* r = items().find(label);
  if (r == nullptr) {
    ADD_FAILURE() << "no item labelled \"" << label << "\" in the last frame";
    // ADD_FAILURE does not stop the test, so the caller still needs a record it can read; a
    // default one that lives for the whole program serves.
    static const ItemRecord none{};
    return none;
  }
  return *r;
}

// The frame drawn here lets ImGui see the item as hovered before a button goes down on it.
void Harness::move_to(ImVec2 pos) {
  ImGui::GetIO().MousePos = pos;
  frame();
}

// Only the left button is driven. The wait ends because each frame adds to now_, so the frame time
// must be above zero; at 1/60 s it lasts until a little over 0.3 s after the last press.
// last_press_ starts far in the past, so the first press does not wait.
void Harness::mouse_button(bool down) {
  ImGuiIO& io = ImGui::GetIO();
  // A press soon after the last one at the same place would be a double click; a
  // script's separate presses wait it out.
  if (down && !in_double_click_) {
    while (now_ - last_press_ <= io.MouseDoubleClickTime) frame();
  }
  // Noted for the second press of a double click too, so the click that follows one is also kept
  // apart from it.
  if (down) last_press_ = now_;
  io.MouseDown[0] = down;
  frame();
}

// An ordinary button acts in the release frame, the last one drawn here. Anything drawn before the
// button in that frame still shows the old state, so a test may need one more frame before it
// looks.
void Harness::click(std::string_view label) {
  const ImVec2 c = find(label).centre();
  move_to(c);
  mouse_button(true);
  mouse_button(false);
}

void Harness::double_click(std::string_view label) {
  const ImVec2 c = find(label).centre();
  move_to(c);
  // Two presses within ImGui's double-click time (0.3 s): four frames.
  mouse_button(true);
  mouse_button(false);
  // With the flag set, the second press skips the wait and comes two frames after the first, about
  // 0.033 s at 1/60 s. The first press was made without it, so it still keeps its distance from
  // any earlier click.
  in_double_click_ = true;
  mouse_button(true);
  in_double_click_ = false;
  mouse_button(false);
}

void Harness::drag(std::string_view label, ImVec2 delta, int frames) {
  const ImVec2 start = find(label).centre();
  move_to(start);
  mouse_button(true);
  ImGuiIO& io = ImGui::GetIO();
  // Counting from 1 makes the last step land exactly on start + delta: a delta of -60 over 12
  // frames moves 5 points left each time. With zero frames the loop is skipped and the button is
  // released where it was pressed.
  for (int i = 1; i <= frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    io.MousePos = ImVec2(start.x + delta.x * t, start.y + delta.y * t);
    frame();
  }
  mouse_button(false);
}

void Harness::scroll(std::string_view label, float wheel, bool ctrl) {
  move_to(find(label).centre());
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.MouseWheel = wheel;
  frame();
  io.KeyCtrl = false;
  // Draws once more with the wheel and Ctrl released, so the item log and draw data show the UI
  // after the event.
  frame();
}

void Harness::type(std::string_view text) {
  ImGuiIO& io = ImGui::GetIO();
  for (char ch : text) {
    // Each byte goes in as one code point, so the text should be ASCII. The cast keeps a negative
    // char from turning into a huge code point.
    io.AddInputCharacter(static_cast<unsigned char>(ch));
    frame();
  }
}

void Harness::press(SDL_Scancode key, Modifiers mods) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  io.KeysDown[key] = true;
  frame();
  // The modifiers stay down through the release frame and are cleared only after it. The key is
  // down for a single frame, too short for ImGui's key repeat.
  io.KeysDown[key] = false;
  frame();
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

// Reads the indices six at a time, the two triangles that a plain, unrounded filled rectangle
// consists of.
bool has_rect(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour, float tolerance) {
  if (data == nullptr) return false;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Every filled rectangle is some run of triangles; look for one whose vertices of
    // that colour reach all four corners.
    for (int i = 0; i + 5 < list->IdxBuffer.Size; i += 6) {
      bool corners[4] = {false, false, false, false};
      bool all = true;
      for (int k = 0; k < 6; ++k) {
        const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[i + k]];
        // One vertex of another colour, alpha included, rules the whole run out.
        if (v.col != colour) {
          all = false;
          break;
        }
        // With min.x at 10 and a tolerance of 1, an x from 9 to 11 counts as the left edge.
        const bool left = std::abs(v.pos.x - min.x) <= tolerance, right = std::abs(v.pos.x - max.x) <= tolerance;
        const bool top = std::abs(v.pos.y - min.y) <= tolerance, bottom = std::abs(v.pos.y - max.y) <= tolerance;
        if (left && top) corners[0] = true;
        if (right && top) corners[1] = true;
        if (right && bottom) corners[2] = true;
        if (left && bottom) corners[3] = true;
      }
      if (all && corners[0] && corners[1] && corners[2] && corners[3]) return true;
    }
  }
  return false;
}

bool has_text(const ImDrawData* data, std::string_view text) {
  if (data == nullptr) return false;
  // "2 silent / 3 speech" is looked for as "2silent/3speech".
  std::string needle;
  for (char c : text) {
    if (c != ' ') needle += c;
  }
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Gathered separately for each draw list, so the text has to lie within one list to be found.
    std::string spelled;
    // A glyph is a textured quad whose top-left uv is the glyph's own.
    for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
      const ImVec2 uv = list->VtxBuffer[v].uv;
      for (const ImFontGlyph& g : font->Glyphs) {
        // Vertex v is the quad's top-left corner and v + 2 the opposite one; both must match, so
        // that a shape which merely shares one uv is not read as a letter.
        if (g.Visible && g.U0 == uv.x && g.V0 == uv.y && g.U0 != g.U1 && list->VtxBuffer[v + 2].uv.x == g.U1 &&
            list->VtxBuffer[v + 2].uv.y == g.V1) {
          if (g.Codepoint < 128) spelled += static_cast<char>(g.Codepoint);
          // With the loop's own step this passes the quad's four vertices. Where no glyph matches,
          // the scan moves on by one vertex, so it finds text again after shapes of any vertex
          // count.
          v += 3;
          break;
        }
      }
    }
    if (spelled.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quarn::ui::testing
