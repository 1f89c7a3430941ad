#pragma once
// The Sequence & Export pane: the active sequence's render settings, the vertical
// Short made from the In/Out span, the choice of the active sequence, and the
// project's export target with the button that starts an export.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/document/export_target.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

struct Editor;

struct FrameRatePreset {
  std::string_view label;
  std::uint32_t num, den;
};
inline constexpr std::array<FrameRatePreset, 8> FRAME_RATE_PRESETS{{
    {"23.976", 24000, 1001},
    {"24", 24, 1},
    {"25", 25, 1},
    {"29.97", 30000, 1001},
    {"30", 30, 1},
    {"50", 50, 1},
    {"59.94", 60000, 1001},
    {"60", 60, 1},
}};

struct ResolutionPreset {
  std::string_view label;
  std::uint32_t width, height;
};
inline constexpr std::array<ResolutionPreset, 5> RESOLUTION_PRESETS{{
    {"1080p", 1920, 1080},
    {"720p", 1280, 720},
    {"4K", 3840, 2160},
    {"9:16", 1080, 1920},
    {"1:1", 1080, 1080},
}};

inline constexpr std::uint32_t kMinSequenceSide = 16;
inline constexpr std::uint32_t kMaxSequenceSide = 7680;

// The values the Sequence section edits, copied out of the active sequence each frame.
struct SequenceSettings {
  std::uint32_t width = 1920, height = 1080;
  core::FrameRate fps{60, 1};
  float loudness_lufs = -14.0f;
  bool normalize_loudness = true;

  static SequenceSettings of(const core::RenderTarget& target);
};

// Whether the edited values call for an edit: sizes, rate or flag differ, or the
// loudness moved by more than 0.0001 LUFS.
[[nodiscard]] bool sequence_settings_differ(const SequenceSettings& edited, const core::RenderTarget& stored) noexcept;
// Writes the edited values into `target`, sizes raised to at least 16.
void apply_sequence_settings(core::RenderTarget& target, const SequenceSettings& edited) noexcept;
// A dragged real size stored as u32: halves away from zero, below 0 is 0, past the
// range the maximum.
[[nodiscard]] std::uint32_t size_from_drag(double value) noexcept;

// "{:.3} fps" of num / den.
[[nodiscard]] std::string frame_rate_text(core::FrameRate fps);
// The Export section's labels and the codec descriptions.
[[nodiscard]] std::string_view codec_label(core::ExportCodec codec) noexcept;
[[nodiscard]] std::string_view codec_description(core::ExportCodec codec) noexcept;
[[nodiscard]] std::string preset_label(core::H264Preset preset);
[[nodiscard]] std::string gif_fps_label(std::optional<std::uint32_t> fps, core::FrameRate sequence_rate);

// The two drag values of the Size row; `changed` only when the stored whole number did.
struct SizeRowResponse {
  Response width, height;
};

// Rows, each drawn as one horizontal row editing the value it is given.
SizeRowResponse sequence_size_row(std::uint32_t& width, std::uint32_t& height);
void resolution_presets_row(std::uint32_t& width, std::uint32_t& height);
void frame_rate_row(core::FrameRate& fps);
void normalize_on_export_row(bool& flag);
void active_sequence_row(const std::vector<std::pair<std::size_t, std::string>>& sequences, Editor& app);
bool container_row(core::Container& container);
bool mov_codec_row(core::ExportCodec& codec);
bool encoder_preset_row(core::H264Preset& preset);
bool gif_fps_row(std::optional<std::uint32_t>& fps, core::FrameRate sequence_rate);
bool gif_palette_row(core::GifQuality& quality);
void gif_loop_row(bool& changed, bool& looping);
void export_target_row(const core::ExportTarget& target, core::FrameRate sequence_rate);

// The Shorts button's click: the active sequence's In..Out span as a new 1080 x 1920
// sequence, committed as one edit and made active.
void make_short_from_in_out(Editor& app);
// Makes sequence `index` active: selection cleared, playhead at 0, audio resynced.
// Not an edit.
void switch_active_sequence(Editor& app, std::size_t index);

// The pane body, called by the dock inside a vertical scroll area.
void export_pane_ui(Editor& app);

}  // namespace quarn::ui
