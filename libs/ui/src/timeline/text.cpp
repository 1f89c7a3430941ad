#include "text.hpp"

#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui {

namespace {

// The face's font when the current context's atlas holds it: the font table belongs
// to the context that loaded the fonts, and a context of its own (a test's) may not.
ImFont* face_font(TextFace face, float size) {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  ImFont* f = font(face == TextFace::Mono ? FontFace::monospace : FontFace::proportional, size);
  const ImVector<ImFont*>& loaded = ImGui::GetIO().Fonts->Fonts;
  for (ImFont* candidate : loaded) {
    if (candidate == f) return f;
  }
  return nullptr;
}

}  // namespace

void timeline_text(Painter& painter, TextFace face, ImVec2 pos, TextAnchor anchor, std::string_view text, float size,
                   ImU32 colour) {
  ImFont* f = face_font(face, size);
  if (f != nullptr) ImGui::PushFont(f);
  painter.text(pos, anchor, text, size, colour);
  if (f != nullptr) ImGui::PopFont();
}

ImVec2 timeline_text_size(TextFace face, std::string_view text, float size) {
  if (ImGui::GetCurrentContext() == nullptr) return ImVec2(0.0f, 0.0f);
  ImFont* f = face_font(face, size);
  if (f == nullptr) f = ImGui::GetFont();
  if (f == nullptr) return ImVec2(0.0f, 0.0f);
  return f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace quarn::ui
