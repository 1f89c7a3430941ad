/*
 * Lays out and draws the panes' property rows: a label, one or more widgets and a reset button. A
 * PropertyRow opens an ImGui id and group, picks a layout from the width left and tells the row
 * function how wide its widgets may be; the function draws them, asks for reset last, and the
 * destructor closes the group. Sliders and number fields work on a clamped copy and write back on
 * a real move, so showing a value outside its range does not alter it. The measuring helpers at
 * the side do arithmetic and draw nothing.
 */
#include "quarn/ui/panes/widgets/rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "panes/widgets/row_space.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/widgets/wrapping.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

constexpr float kLabelWidth = kRowLabelWidth;
constexpr float kResetWidth = kRowResetWidth;
// The narrowest slider a row keeps beside its value before the row stacks.
constexpr float kMinSlider = 60.0f;

float button_padding() { return ImGui::GetStyle().FramePadding.x; }

// printf formats take the unit literally.
std::string number_format(std::string_view decimals, std::string_view unit) {
  // A percent sign is doubled, or printf would read it as the start of a conversion: "%.2f" with
  // the unit "%" becomes "%.2f%%".
  std::string out(decimals);
  for (char c : unit) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Reads ImGui's last item, so it must be called right after the widget it names.
Response logged(std::string_view label, std::string_view part, bool pressed, bool changed) {
  Response r = last_item_response(pressed, changed);
  log_last_item(std::string(label) + "." + std::string(part), {}, false);
  return r;
}

bool reset_button(std::string_view label, const std::string& hover) {
  ImGui::SameLine();
  const Response r = icon_button_sized(Icon::Reset, kResetWidth, kPaneRowHeight, hover, false);
  log_last_item(std::string(label) + ".reset", hover, false);
  return r.clicked;
}

// The row's response: the drag value's while it is dragged or changes.
Response pick(const Response& slider, const Response& drag) { return (drag.dragged || drag.changed) ? drag : slider; }

// A step of zero or less turns rounding off. Multiples are counted from zero, not from min, and
// may overshoot: with a step of 0.6 and a max of 1.0, 1.0 rounds to 1.2, which the clamp brings
// back to 1.0.
float round_to_step(float v, double step, float min, float max) {
  if (step <= 0.0) return v;
  return std::clamp(static_cast<float>(std::round(v / step) * step), min, max);
}

// One value behind two widgets, a slider and a number field. The slider runs first and the field
// then starts from whatever it wrote, so within a frame the two agree.
SliderRowResponse float_row(std::string_view label, float& value, float min, float max, float default_value,
                            double step, std::string_view unit, std::string reset_hover) {
  // Measured before the row is opened, because the row needs the total width of its widgets to
  // choose a layout.
  const float dvw = drag_value_width(ValueFormat<float>{unit, default_value, min, max});
  PropertyRow row(label, kMinSlider + dvw + 2.0f * item_spacing() + kResetWidth, std::move(reset_hover));
  // Beside a label the slider keeps at least kMinSlider; on a line of its own it may shrink to 16
  // so the number field still fits.
  const float slider_width = std::max(row.width - dvw - item_spacing(), row.columns.stacked ? 16.0f : kMinSlider);
  const float entry = value;

  float shown = std::clamp(value, min, max);
  ImGui::SetNextItemWidth(slider_width);
  bool moved = ImGui::SliderFloat("##slider", &shown, min, max, "", ImGuiSliderFlags_AlwaysClamp);
  // Rounded before the comparison below, so a drag too small to reach the next step counts as no
  // move. An off-step value is not snapped just by being drawn, as the slider must also report a
  // change.
  shown = round_to_step(shown, step, min, max);
  // Only a real move writes: the clamped copy alone never reaches the document.
  moved = moved && shown != std::clamp(entry, min, max);
  if (moved) value = shown;
  const Response slider = logged(label, "slider", false, moved);

  ImGui::SameLine();
  // The number field is not rounded to the step, so finer values can be typed here than the slider
  // gives.
  float dragged = std::clamp(value, min, max);
  ImGui::SetNextItemWidth(dvw);
  const std::string format = number_format("%.2f", unit);
  bool typed = ImGui::DragFloat("##value", &dragged, 1.0f, min, max, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  typed = typed && dragged != std::clamp(value, min, max);
  if (typed) value = dragged;
  const Response drag = logged(label, "value", false, typed);

  SliderRowResponse out{pick(slider, drag), moved || typed};
  // Reset comes last and overrides a move in the same frame. The default is written as given,
  // without a clamp.
  if (row.reset()) {
    value = default_value;
    out.changed = true;
  }
  // pick() ran before the reset was known, so the flag is copied back for callers that look at the
  // response alone.
  out.response.changed = out.changed;
  return out;
}

}  // namespace

Response row_label(std::string_view text) { return row_label(text, kLabelWidth); }

// Reserves a box of fixed width whatever the text's length, which is what makes the widgets after
// it line up. Longer text is cut with an ellipsis and shown in full in a tooltip.
Response row_label(std::string_view text, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + kPaneRowHeight));
  ImGui::ItemSize(bb);
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const float full = text_width(text);
  Response r;
  // False when the box is scrolled out of view: the drawing is skipped, but ItemSize has already
  // reserved the space, so the layout does not shift.
  if (ImGui::ItemAdd(bb, id)) {
    // Centres the text in the row: a font 13 high in a row of 18 starts 2.5 lower.
    const float y = pos.y + (kPaneRowHeight - ImGui::GetFontSize()) * 0.5f;
    ImGui::RenderTextEllipsis(window->DrawList, ImVec2(pos.x, y), ImVec2(bb.Max.x, bb.Max.y), bb.Max.x, bb.Max.x,
                              text.data(), text.data() + text.size(), nullptr);
    if (full > width && ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
    }
  }
  r = last_item_response(false, false);
  // The full text is logged as the hover text just when it was cut, matching the tooltip.
  log_last_item(text, full > width ? text : std::string_view(), false);
  return r;
}

// Tries the shared label column first, so neighbouring rows align, then the label's own width if
// that is narrower, and finally stacks the widgets below the label. With spacing 8 and fields 150,
// a label of 40.2 rounds up to 41 and fits beside its fields from a row width of 199, if the
// shared column is wider than 41. Stacked, the label gives up room for the reset button on its
// line.
RowColumns row_columns(float row_width, float label_text, float fields, float spacing_) {
  if (row_width >= kLabelWidth + spacing_ + fields) return {kLabelWidth, false};
  const float own = std::ceil(label_text);
  if (own < kLabelWidth && row_width >= own + spacing_ + fields) return {own, false};
  return {std::max(row_width - kResetWidth - spacing_, 0.0f), true};
}

PropertyRow::PropertyRow(std::string_view label, float fields, std::string reset_hover)
    : label_(label), hover_(std::move(reset_hover)) {
  const float row = std::floor(ImGui::GetContentRegionAvail().x);
  columns = row_columns(row, text_width(label), fields, item_spacing());
  // The label scopes fixed widget ids such as "##slider", so rows with different labels do not
  // clash. Two rows with the same label need an outer id.
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::BeginGroup();
  row_label(label, columns.label);
  ImGui::SameLine();
  // Stacked, the reset button sits on the label's line and so is drawn before the widgets; its
  // click is kept until reset() asks for it. The next widget then starts a new line with the full
  // width.
  if (columns.stacked) {
    const Response r = icon_button_sized(Icon::Reset, kResetWidth, kPaneRowHeight, hover_, false);
    log_last_item(label_ + ".reset", hover_, false);
    reset_clicked_ = r.clicked;
    width = row;
  } else {
    // Two gaps are taken off: one after the label and one before the reset button.
    width = std::max(row - columns.label - kResetWidth - 2.0f * item_spacing(), 0.0f);
  }
}

// Closes the scopes in the reverse of the order they were opened. The row object must live until
// its last widget is drawn.
PropertyRow::~PropertyRow() {
  ImGui::EndGroup();
  ImGui::PopID();
}

// Call once, after the widgets: beside a label this is what draws the button, on the line of the
// last widget. For a stacked row it just returns the stored click.
bool PropertyRow::reset() {
  if (columns.stacked) return reset_clicked_;
  return reset_button(label_, hover_);
}

// Spreads n items over as few lines as the width allows. With 300 available, items of 80 and
// spacing 10, 310 / 90 gives 3 per line; 7 items then need 3 lines and are split 3, 2, 2. No items
// give no lines.
std::vector<std::size_t> columns_per_line(float available, std::size_t n, float need, float spacing_) {
  std::vector<std::size_t> lines;
  if (n == 0) return lines;
  // The spacing is added once to the width because the last item on a line has no gap after it. A
  // need and spacing that sum to zero or less would break the division, so that case uses one per
  // line.
  const float fit = need + spacing_ > 0.0f ? std::floor((available + spacing_) / (need + spacing_)) : 1.0f;
  const std::size_t per = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(fit, 1.0f)), 1, n);
  const std::size_t count = (n + per - 1) / per;
  // Lines as even as they can be, the longer ones first.
  for (std::size_t i = 0; i < count; ++i) lines.push_back(n / count + (i < n % count ? 1 : 0));
  return lines;
}

// Text, padding on both sides, and a square of the frame's height for the arrow.
float combo_width_for(std::string_view text) {
  return text_width(text) + 2.0f * button_padding() + ImGui::GetFrameHeight();
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// Measures the two limits and not the current value, so the field keeps its width while being
// dragged. Both are tried because a minus sign can make the smaller number the longer text. The
// result is at least 54.
float drag_value_width(const ValueFormat<float>& f) {
  const float w =
      std::max(text_width(fmt::format("{:.2f}{}", f.min, f.unit)), text_width(fmt::format("{:.2f}{}", f.max, f.unit)));
  return std::max(w + 2.0f * button_padding() + 4.0f, 54.0f);
}

// The same measure for whole numbers, which are printed without decimals.
float drag_value_width(const ValueFormat<std::uint32_t>& f) {
  const float w =
      std::max(text_width(fmt::format("{}{}", f.min, f.unit)), text_width(fmt::format("{}{}", f.max, f.unit)));
  return std::max(w + 2.0f * button_padding() + 4.0f, 54.0f);
}

// Shares whole pixels among n columns, handing the remainder to the first ones. 100.7 with 3
// columns and spacing 4 leaves 100 - 8 = 92: the base is 30 with 2 over, so 31, 31, 30. The
// minimum is applied last, so narrow space can make the sum exceed what is available.
std::vector<float> split_width(float available, std::size_t n, float spacing_, float min) {
  std::vector<float> out;
  if (n == 0) return out;
  const float count = static_cast<float>(n);
  const float w = std::max(std::floor(available) - spacing_ * (count - 1.0f), 0.0f);
  const float base = std::floor(w / count);
  const float extra = std::round(w - count * base);
  for (std::size_t i = 0; i < n; ++i) {
    const float width = static_cast<float>(i) < extra ? base + 1.0f : base;
    out.push_back(std::max(width, min));
  }
  return out;
}

SliderRowResponse slider_row(std::string_view label, float& value, float min, float max, float default_value,
                             double step) {
  return float_row(label, value, min, max, default_value, step, "",
                   fmt::format("Reset {} to {:.2f}", label, default_value));
}

SliderRowResponse slider_row(std::string_view label, float& value, float min, float max, float default_value,
                             double step, std::string_view unit) {
  return float_row(label, value, min, max, default_value, step, unit,
                   fmt::format("Reset {} to {:.2f}{}", label, default_value, unit));
}

// The whole-number twin of float_row: the same order of slider, field and reset, but no step, as
// the values are whole already.
SliderRowResponse slider_row_u32(std::string_view label, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                                 std::uint32_t default_value) {
  const float dvw = drag_value_width(ValueFormat<std::uint32_t>{"", default_value, min, max});
  PropertyRow row(label, kMinSlider + dvw + 2.0f * item_spacing() + kResetWidth,
                  fmt::format("Reset {} to {}", label, default_value));
  const float slider_width = std::max(row.width - dvw - item_spacing(), row.columns.stacked ? 16.0f : kMinSlider);
  const std::uint32_t entry = std::clamp(value, min, max);

  std::uint32_t shown = entry;
  ImGui::SetNextItemWidth(slider_width);
  bool moved = ImGui::SliderScalar("##slider", ImGuiDataType_U32, &shown, &min, &max, "", ImGuiSliderFlags_AlwaysClamp);
  // Compared with the clamped start: 12 in a range up to 10 is shown as 10 and stays 12 until the
  // slider really moves.
  moved = moved && shown != entry;
  if (moved) value = shown;
  const Response slider = logged(label, "slider", false, moved);

  ImGui::SameLine();
  std::uint32_t dragged = std::clamp(value, min, max);
  const std::uint32_t before = dragged;
  ImGui::SetNextItemWidth(dvw);
  // A speed of 0.25 per pixel means about four pixels of drag for each whole number.
  bool typed =
      ImGui::DragScalar("##value", ImGuiDataType_U32, &dragged, 0.25f, &min, &max, "%u", ImGuiSliderFlags_AlwaysClamp);
  typed = typed && dragged != before;
  if (typed) value = dragged;
  const Response drag = logged(label, "value", false, typed);

  SliderRowResponse out{pick(slider, drag), moved || typed};
  if (row.reset()) {
    value = default_value;
    out.changed = true;
  }
  out.response.changed = out.changed;
  return out;
}

float gain_to_db(float gain) {
  // Written as a negation so that NaN also lands at the bottom, along with zero and negative
  // gains, for which the logarithm has no finite value. A gain of 0.5 gives about -6.02.
  if (!(gain > 0.0f)) return -60.0f;
  return std::max(20.0f * std::log10(gain), -60.0f);
}

// The bottom of the scale means silence, not 0.001. A gain below 0.001 therefore does not survive
// a round trip through decibels.
float db_to_gain(float db) { return db <= -60.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

SliderRowResponse db_slider_row(std::string_view label, float& gain) {
  float db = gain_to_db(gain);
  SliderRowResponse out = float_row(label, db, -60.0f, 12.0f, 0.0f, 0.1, " dB", fmt::format("Reset {} to 0.00", label));
  // Converted back on a change alone, so an untouched gain keeps its exact value instead of
  // drifting through the logarithm. Reset sets 0 dB, a gain of 1.
  if (out.changed) gain = db_to_gain(db);
  return out;
}

// Returns true when the index ends up different from the one passed in. An index past the names
// shows an empty box with no entry marked, and is kept until the user picks or resets.
bool combo_row_index(std::string_view label, std::string_view id, std::size_t& index,
                     std::span<const std::string_view> names, std::size_t default_index) {
  const std::size_t entry = index;
  const std::string current = index < names.size() ? std::string(names[index]) : std::string();
  const std::string fallback = default_index < names.size() ? std::string(names[default_index]) : std::string();
  const float combo_gap = 2.0f * button_padding() + ImGui::GetStyle().ItemInnerSpacing.x;
  PropertyRow row(label, combo_width_for(current) + combo_gap + item_spacing() + kResetWidth,
                  fmt::format("Reset {} to {}", label, fallback));
  // Beside a label the combo box leaves the toolkit's gap before the reset button;
  // on a line of its own it has the whole width, and its text wraps below that.
  const float combo_width = row.columns.stacked ? row.width : std::max(std::max(row.width, 60.0f) - combo_gap, 48.0f);
  const bool open = begin_wrapping_combo(id, current, combo_width);
  if (open) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string name(names[i]);
      // The position gives each entry its identity, so equal names can appear together.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name.c_str(), i == index) && i != index) index = i;
      log_last_item(name, {}, i == index);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (row.reset()) index = default_index;
  return index != entry;
}

// Picking a colour writes red, green and blue and keeps the stored alpha, while reset replaces all
// four. Nothing is returned, so a caller that needs to know of a change must compare.
void color_row(std::string_view label, core::Rgba8& colour, core::Rgba8 default_colour) {
  PropertyRow row(label, ImGui::GetFrameHeight() + item_spacing() + kResetWidth, fmt::format("Reset {}", label));
  float rgb[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
  if (ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::trunc(std::clamp(v * 255.0f, 0.0f, 255.0f))); };
    colour.r = byte(rgb[0]);
    colour.g = byte(rgb[1]);
    colour.b = byte(rgb[2]);
  }
  log_last_item(std::string(label) + ".colour", {}, false);
  if (row.reset()) colour = default_colour;
}

// A number field with its label inside the box and no reset button. Its id is built from prefix
// and suffix, so two fields sharing both need an outer id.
Response prefixed_drag_value(float width, std::string_view prefix, float& value, float speed, float min, float max,
                             std::string_view suffix, int decimals) {
  // Percent signs in the prefix and suffix are escaped, the number's own is not: prefix "X ", one
  // decimal and suffix " %" give "X %.1f %%". The decimals are held to 0 to 6.
  const std::string format =
      number_format(number_format("", prefix) + fmt::format("%.{}f", std::clamp(decimals, 0, 6)), suffix);
  float shown = std::clamp(value, min, max);
  ImGui::SetNextItemWidth(width);
  const std::string id = "##" + std::string(prefix) + std::string(suffix);
  bool changed = ImGui::DragFloat(id.c_str(), &shown, speed, min, max, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  changed = changed && shown != std::clamp(value, min, max);
  if (changed) value = shown;
  Response r = last_item_response(false, changed);
  log_last_item(std::string(prefix) + std::string(suffix), {}, false);
  return r;
}

Response name_label(std::string_view name) {
  // Copied to get a null-terminated string, which a string_view does not promise.
  const std::string text(name);
  ImGui::TextUnformatted(text.c_str());
  Response r = last_item_response(false, false);
  log_last_item(name, {}, false);
  return r;
}

std::string budget_value_text(double gigabytes) {
  // Negated so that NaN reads as unbounded too, like every value below 1. 1.5 gives "1.5 GB".
  if (!(gigabytes >= 1.0)) return "unbounded";
  return fmt::format("{} GB", gigabytes);
}

std::string crf_value_text(std::uint32_t crf) { return fmt::format("CRF {}", crf); }

}  // namespace quarn::ui
