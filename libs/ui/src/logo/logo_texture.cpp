// Painting the logo: fit, pick the pixel size, rasterise once per size, draw.
#include "quarn/ui/logo/logo_texture.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/core.h>
#include <imgui.h>

#include "quarn/ui/logo/logo.hpp"

namespace quarn::ui {
namespace {

LogoTextureHandle upload(const RgbaImage& image) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  auto texture = std::make_shared<const LogoTexture>(name, image.width, image.height);
  const std::string label = texture->label();
  glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(label.size()), label.c_str());
  return texture;
}

}  // namespace

LogoTexture::LogoTexture(std::uint32_t name, std::uint32_t width, std::uint32_t height)
    : name_(name), width_(width), height_(height) {}

LogoTexture::~LogoTexture() {
  if (name_ != 0) {
    const GLuint name = name_;
    glDeleteTextures(1, &name);
  }
}

std::string LogoTexture::label() const { return fmt::format("quarn_logo_{}x{}", width_, height_); }

std::uint32_t logo_pixels(float points, float pixels_per_point) noexcept {
  const double v = std::round(static_cast<double>(points) * static_cast<double>(pixels_per_point));
  if (!(v >= 1.0)) return 1;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(v);
}

void logo_texture(ImDrawList* painter, const ImVec2& min, const ImVec2& max) {
  const float w = max.x - min.x, h = max.y - min.y;
  if (w <= 1 || h <= 1) return;
  const float a = mark_aspect();
  const ImVec2 fitted = w / h > a ? ImVec2(h * a, h) : ImVec2(w, w / a);
  const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const ImVec2 p0(centre.x - fitted.x * 0.5f, centre.y - fitted.y * 0.5f);
  const ImVec2 p1(centre.x + fitted.x * 0.5f, centre.y + fitted.y * 0.5f);

  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  const std::uint32_t pw = logo_pixels(fitted.x, ppp), ph = logo_pixels(fitted.y, ppp);
  ImGuiContext* context = ImGui::GetCurrentContext();
  LogoTextureHandle texture = logo_cache_get(context, pw, ph);
  if (!texture) {
    auto image = rasterize_logo_svg(logo_svg(), pw, ph, 1.0f);
    // A size that cannot be rendered stays invisible and is cached, so it is not retried.
    texture = upload(image ? *image : RgbaImage{pw, ph, std::vector<std::uint8_t>(std::size_t{pw} * ph * 4, 0)});
    logo_cache_put(context, pw, ph, texture);
  }
  // A texture the cache drops is kept until the next frame starts, so the draw
  // list never refers to a deleted one.
  painter->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->name())), p0, p1, ImVec2(0, 0),
                    ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace quarn::ui
