#pragma once
// A headless Dear ImGui context for the UI benchmarks: a built font atlas with a
// dummy texture id, a fixed display and frame time, and the pointer parked where the
// benchmark wants hover paths to run. No renderer; frames end at ImGui::Render().

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::bench {

struct HeadlessOptions {
  ImVec2 display;
  std::optional<ImVec2> pointer;  // none leaves the pointer off the display
  // The program's own fonts instead of ImGui's default, where text width matters.
  bool program_fonts = false;
  // As the OpenGL renderer does: draw lists past 65,536 vertices continue at an offset.
  bool vertex_offset = false;
};

class HeadlessImGui {
 public:
  explicit HeadlessImGui(const HeadlessOptions& o) : ctx_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = o.display;
    io.DeltaTime = 1.0f / 60.0f;
    if (o.vertex_offset) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    if (o.program_fonts) {
      ui::load_fonts(io);
    } else {
      unsigned char* px = nullptr;
      int w = 0, h = 0;
      io.Fonts->AddFontDefault();
      io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    if (o.pointer) io.MousePos = *o.pointer;
  }
  ~HeadlessImGui() { ImGui::DestroyContext(ctx_); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

 private:
  ImGuiContext* ctx_;
};

}  // namespace quarn::bench
