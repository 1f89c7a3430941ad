#pragma once
// What title, art and still layers are made of, as far as composition needs it.
// Art and stills come from the assets library; a title's run is the atlas's line
// layout (text/text_run.hpp), drawn by the text pipeline.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quarn/assets/overlay_bitmap.hpp>
#include <quarn/core/document/clip.hpp>
#include <quarn/core/value/values.hpp>
#include <quarn/render/text/text_run.hpp>

namespace quarn::render {

using assets::OverlayAssetError;
using assets::OverlayBitmap;

struct PreparedText {
  TextRun run;
  core::Title title;
};
struct PreparedBitmap {
  std::shared_ptr<const OverlayBitmap> bitmap;
  core::Anchor anchor = core::Anchor::Center;
  std::optional<core::Rgba8> tint;
};
// A still whose decode has not landed yet: drawn as nothing until it does.
struct PendingStill {};
using PreparedOverlay = std::variant<PreparedText, PreparedBitmap, OverlayAssetError, PendingStill>;

// The overlay shader's uniform record, byte for byte.
struct OverlayUniforms {
  float origin[2] = {0, 0};
  float size[2] = {0, 0};
  float crop_min[2] = {0, 0};
  float crop_max[2] = {1, 1};
  float opacity = 1;
  float use_texture_color = 1;
  float rotation = 0;
  float target_aspect = 1;
  float tint[4] = {0, 0, 0, 0};
};
static_assert(sizeof(OverlayUniforms) == 64);

// Which point of an overlay's box sits at its reference point.
std::array<float, 2> anchor_factors(core::Anchor anchor) noexcept;

}  // namespace quarn::render
