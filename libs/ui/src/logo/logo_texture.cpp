// Painting the logo: fit, pick the pixel size, rasterise once per size, draw.
#include "quarn/ui/logo/logo_texture.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/log/log.hpp"
#include "quarn/ui/logo/logo.hpp"

namespace quarn::ui {
namespace {

// Asking for a ninth size empties the whole table, not just one entry.
constexpr std::size_t kMaxEntries = 8;

}  // namespace

// The pointer refers to a map entry and may dangle after a later call that empties the table, so
// it should be used at once.
const gpu::ImageTexture* LogoTextures::get(std::uint32_t width, std::uint32_t height, std::uint64_t frame) {
  if (!upload_) return nullptr;
  // Retired textures are freed only when the frame number changes, because draw lists built
  // earlier in the same frame may still name them.
  if (frame != frame_) {
    frame_ = frame;
    retired_.clear();
  }
  auto found = entries_.find({width, height});
  if (found == entries_.end()) {
    if (entries_.size() >= kMaxEntries) {
      for (auto& [size, texture] : entries_) retired_.push_back(std::move(texture));
      entries_.clear();
    }
    auto image = rasterize_logo_svg(logo_svg(), width, height, 1.0f);
    const RgbaImage shown =
        image ? std::move(*image)
              : RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    // A failed rasterisation uploads transparent pixels of the requested size instead.
    auto uploaded = upload_({shown.width, shown.height, shown.rgba}, fmt::format("quarn_logo_{}x{}", width, height));
    if (!uploaded) QUARN_LOG_WARN("quarn_ui::logo", "{}", uploaded.error().message());
    // A failed upload is stored as an empty texture, so the same size is not rasterised and logged
    // again on each frame; it is retried only after the table has been emptied.
    found = entries_.emplace(std::pair{width, height}, uploaded ? std::move(*uploaded) : gpu::ImageTexture{}).first;
  }
  return found->second ? &found->second : nullptr;
}

std::uint32_t logo_pixels(float points, float pixels_per_point) noexcept {
  const double v = std::round(static_cast<double>(points) * static_cast<double>(pixels_per_point));
  // Zero, negative and NaN products all end here, so a texture side is at least 1. Otherwise 33.4
  // points at 1.5 gives 50.1 and so 50 pixels.
  if (!(v >= 1.0)) return 1;
  // Converting a double beyond the target's range is undefined, so large values are capped first.
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(v);
}

void logo_texture(LogoTextures* logos, ImDrawList* painter, const ImVec2& min, const ImVec2& max) {
  const float w = max.x - min.x, h = max.y - min.y;
  if (logos == nullptr || w <= 1 || h <= 1) return;
  const float a = mark_aspect();
  // The limiting side is kept. With a = 0.5, a 200 x 100 area gives 50 x 100, and a 30 x 100 area
  // gives 30 x 60.
  const ImVec2 fitted = w / h > a ? ImVec2(h * a, h) : ImVec2(w, w / a);
  const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const ImVec2 p0(centre.x - fitted.x * 0.5f, centre.y - fitted.y * 0.5f);
  const ImVec2 p1(centre.x + fitted.x * 0.5f, centre.y + fitted.y * 0.5f);

  // A scale that is not yet set counts as 1. The horizontal scale serves both axes.
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  const gpu::ImageTexture* texture = logos->get(logo_pixels(fitted.x, ppp), logo_pixels(fitted.y, ppp),
                                                static_cast<std::uint64_t>(ImGui::GetFrameCount()));
  if (texture == nullptr) return;
  painter->AddImage(texture->toolkit_id(), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace quarn::ui
