// The Export section: the project's export target (container, codec and the codec's
// options), its one-line summary, committed when it differs from the document.
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/encode/export_settings.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/export/export_pane.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "sections.hpp"

namespace quarn::ui {
namespace {

using core::Container;
using core::ExportCodec;
using core::GifQuality;
using core::H264Preset;

// Edits a local copy of the project's export target and writes it back once, at the end of the
// pass. The container row runs first, then the codec row and the codec's options, so each later
// row already works on what the earlier ones chose. Rows report through a shared `changed` flag,
// and the Quality slider also returns its response, from which the gesture tracker tells a drag
// from a single edit. The label functions supply the text for these rows.
constexpr std::array<ComboOption<Container>, 5> kContainers{{
    {Container::Mp4, "MP4"},
    {Container::Webm, "WebM"},
    {Container::Gif, "GIF"},
    {Container::Mov, "QuickTime (MOV)"},
    {Container::Mkv, "Matroska (MKV)"},
}};
// MOV is the one container here with a codec choice of its own, so it alone gets a Codec row.
constexpr std::array<ComboOption<ExportCodec>, 2> kMovCodecs{{
    {ExportCodec::ProRes422, "Apple ProRes 422"},
    {ExportCodec::H264, "H.264"},
}};
constexpr std::array<GifQuality, 2> kGifQualities{GifQuality::Adaptive, GifQuality::Fast};
constexpr std::array<H264Preset, 6> kPresets{H264Preset::Ultrafast, H264Preset::Veryfast, H264Preset::Faster,
                                             H264Preset::Fast,      H264Preset::Medium,   H264Preset::Slow};
// An empty rate stands for following the sequence's frame rate.
constexpr std::array<std::optional<std::uint32_t>, 5> kGifRates{std::nullopt, 30u, 24u, 15u, 10u};

// Rows of one codec's options, each setting `changed` when it changed its value.
// `quality` gets the Quality row's response, the one option that is dragged.
void codec_rows(core::ExportSettings& settings, core::FrameRate rate, bool& changed, Response& quality) {
  // Visits whichever settings the codec holds, by reference, so the rows write straight into them.
  // ProRes matches neither branch and draws no rows.
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, core::ExportSettings::H264> || std::is_same_v<S, core::ExportSettings::Vp9>) {
          constexpr bool h264 = std::is_same_v<S, core::ExportSettings::H264>;
          const SliderRowResponse r =
              slider_row_u32("Quality", s.crf, h264 ? 14u : 15u, h264 ? 32u : 45u, h264 ? 23u : 31u);
          changed |= r.changed;
          quality = r.response;
          changed |= encoder_preset_row(s.preset);
        } else if constexpr (std::is_same_v<S, core::ExportSettings::Gif>) {
          changed |= gif_fps_row(s.fps, rate);
          changed |= gif_palette_row(s.quality);
          gif_loop_row(changed, s.looping);
        }
      },
      settings.codec);
}

}  // namespace

std::string_view codec_label(ExportCodec codec) noexcept {
  switch (codec) {
    case ExportCodec::H264: return "H.264";
    case ExportCodec::Vp9: return "VP9";
    case ExportCodec::ProRes422: return "Apple ProRes 422";
    case ExportCodec::Gif: return "GIF";
  }
  // Reached only by a value outside the enum, which gets an empty label instead of undefined
  // behaviour.
  return "";
}

std::string_view codec_description(ExportCodec codec) noexcept {
  switch (codec) {
    case ExportCodec::H264: return "Plays everywhere. The default for anything going online";
    case ExportCodec::Vp9: return "Royalty-free. Smaller than H.264 at equal quality, slower to encode";
    case ExportCodec::ProRes422: return "10-bit intra-frame master for grading or handing to another NLE";
    case ExportCodec::Gif: return "Silent, palette-indexed animation";
  }
  return "";
}

// Adds a hint to the two extremes and the recommended preset; the others show the bare name.
std::string preset_label(H264Preset preset) {
  const std::string_view name = core::h264_preset_name(preset);
  switch (preset) {
    case H264Preset::Ultrafast: return fmt::format("{} ({})", name, "fastest, largest file");
    case H264Preset::Faster: return fmt::format("{} ({})", name, "recommended");
    case H264Preset::Slow: return fmt::format("{} ({})", name, "slowest, best compression");
    default: return std::string(name);
  }
}

std::string gif_fps_label(std::optional<std::uint32_t> fps, core::FrameRate sequence_rate) {
  if (!fps) {
    // A zero denominator gives 0.0 instead of a division by zero. The one decimal rounds, so
    // 30000/1001 reads "30.0 fps".
    const double rate =
        sequence_rate.den == 0 ? 0.0 : static_cast<double>(sequence_rate.num) / static_cast<double>(sequence_rate.den);
    return fmt::format("Sequence ({:.1f} fps)", rate);
  }
  if (*fps == 15) return "15 fps (recommended)";
  return fmt::format("{} fps", *fps);
}

bool container_row(Container& container) {
  return combo_row<Container>("Format", "export_container", container, kContainers, Container::Mp4);
}

bool mov_codec_row(ExportCodec& codec) {
  return combo_row<ExportCodec>("Codec", "export_codec", codec, kMovCodecs, ExportCodec::ProRes422);
}

bool encoder_preset_row(H264Preset& preset) {
  // Owns the text that the options merely view, so it has to live until combo_row returns. The
  // array never reallocates, which keeps the earlier views valid while later labels are filled in.
  std::array<std::string, kPresets.size()> labels;
  std::array<ComboOption<H264Preset>, kPresets.size()> options;
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    labels[i] = preset_label(kPresets[i]);
    options[i] = {kPresets[i], labels[i]};
  }
  return combo_row<H264Preset>("Speed", "export_preset", preset, options, H264Preset::Faster);
}

bool gif_fps_row(std::optional<std::uint32_t>& fps, core::FrameRate sequence_rate) {
  // Built on each pass because the first label contains the sequence's current rate. As with the
  // encoder presets, the options view these strings.
  std::array<std::string, kGifRates.size()> labels;
  std::array<ComboOption<std::optional<std::uint32_t>>, kGifRates.size()> options;
  for (std::size_t i = 0; i < kGifRates.size(); ++i) {
    labels[i] = gif_fps_label(kGifRates[i], sequence_rate);
    options[i] = {kGifRates[i], labels[i]};
  }
  return combo_row<std::optional<std::uint32_t>>("Rate", "export_gif_fps", fps, options, 15u);
}

bool gif_palette_row(GifQuality& quality) {
  const std::array<ComboOption<GifQuality>, 2> options{
      {{kGifQualities[0], "Adaptive (best)"}, {kGifQualities[1], "Fixed (fastest)"}}};
  return combo_row<GifQuality>("Palette", "export_gif_quality", quality, options, GifQuality::Adaptive);
}

void gif_loop_row(bool& changed, bool& looping) {
  const std::string_view label = "Repeat forever";
  const float row = std::floor(ImGui::GetContentRegionAvail().x);
  const float s = ImGui::GetStyle().ItemSpacing.x;
  // The width the checkbox needs on one line: its square, the inner gap and the text. row_columns
  // uses it to decide whether the label fits beside it.
  const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(label);
  ImGui::PushID("Loop");
  const RowColumns columns = row_columns(row, text_width("Loop"), box, s);
  row_label("Loop", columns.label);
  if (!columns.stacked) ImGui::SameLine();
  // Beside the label, the checkbox gets what is left: a row of 300 with a label of 80 and a
  // spacing of 8 leaves 212. Stacked, it has the full row.
  changed |= wrapping_checkbox(label, looping, columns.stacked ? row : row - columns.label - s).changed;
  ImGui::PopID();
}

void export_target_row(const core::ExportTarget& target, core::FrameRate sequence_rate) {
  const std::string summary = encode::target_summary(target, sequence_rate.num, sequence_rate.den);
  const float row = std::floor(ImGui::GetContentRegionAvail().x);
  ImGui::PushID("Target");
  // Beside the label when it fits there on one line, else below it, wrapped.
  const RowColumns columns =
      row_columns(row, text_width("Target"), text_width(summary), ImGui::GetStyle().ItemSpacing.x);
  row_label("Target", columns.label);
  if (!columns.stacked) ImGui::SameLine();
  ImGui::PushTextWrapPos(0.0f);
  name_label(summary);
  ImGui::PopTextWrapPos();
  ImGui::PopID();
}

void export_section(core::EditorState& edit, ExportPaneState& pane) {
  // A copy, kept unchanged so the edited target can be compared with it at the end.
  const core::ExportTarget stored = edit.project().settings.export_target;
  const core::Sequence* seq = active_sequence(edit);
  // Without an active sequence a default rate stands in. It feeds the texts only and is not stored
  // in the target.
  const core::FrameRate rate = seq != nullptr ? seq->target.fps : core::FrameRate{};
  core::ExportTarget target = stored;
  bool changed = false;

  Container container = target.container;
  if (container_row(container)) {
    // Applied at once, so the rows below show the codec and options that belong to the new
    // container in this same frame.
    target = encode::with_container(target, container);
    changed = true;
  }
  if (target.container == Container::Mov) {
    ExportCodec codec = target.settings.kind();
    if (mov_codec_row(codec)) {
      target = encode::with_codec(target, codec);
      changed = true;
    }
  }
  // Stays at its default when the codec has no Quality row, so the tracker is still stepped on
  // every pass.
  Response quality;
  codec_rows(target.settings, rate, changed, quality);
  ImGui::PushTextWrapPos(0.0f);
  name_label(codec_description(target.settings.kind()));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  export_target_row(target, rate);

  // Settings equality is the codec's own: two ProRes targets are always equal.
  GestureStep step = pane.gesture.step(quality);
  // `changed` alone is not enough: a row may report a change that ends on the stored value, and
  // that should not add an undo step.
  if (changed && target != stored) {
    // Combos and checkboxes are not dragged, so the tracker has no step for them and
    // commit_pane_edit would drop the edit. Anything but a running drag therefore becomes a
    // commit.
    if (step != GestureStep::InPlace) step = GestureStep::Commit;
    commit_pane_edit(edit, step, [&](core::Project& p) { p.settings.export_target = target; });
  }
}

}  // namespace quarn::ui
