#include "text.hpp"

#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui {

namespace {

ImFont* face_font(TextFace face, float size) {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  return font(face == TextFace::Mono ? FontFace::monospace : FontFace::proportional, size);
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
