#pragma once
// The property rows every editor pane shares: a 72-point label, the editing widget
// and a reset button. Rows edit the caller's value in place and say whether the user
// changed it this frame; recording the undo step stays with the caller (gesture.hpp).
// A pane too narrow for the 72-point column narrows it to the label's own width, and
// then puts the label (with the reset button) on a line above the widgets: a value is
// never cut to keep its label beside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/value/values.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

struct SliderRowResponse {
  // The drag value's response while it is dragged or changes, else the slider's.
  Response response;
  bool changed = false;
};

// The value format a drag value shows; drag_value_width measures from it.
template <class T>
struct ValueFormat {
  std::string_view unit;
  T default_value{};
  T min{};
  T max{};
};

Response row_label(std::string_view text);
// The label at a width of the row's choosing (row_columns), cut with an ellipsis only
// below its own width.
Response row_label(std::string_view text, float width);
float text_width(std::string_view text);
float drag_value_width(const ValueFormat<float>& format);
float drag_value_width(const ValueFormat<std::uint32_t>& format);
std::vector<float> split_width(float available, std::size_t n, float spacing, float min);

inline constexpr float kRowLabelWidth = 72.0f;
inline constexpr float kRowResetWidth = 20.0f;

// Where a row's parts go in `row_width`, its widgets needing `fields` (their widths,
// the spacing between them and the reset button with its spacing): beside a 72-point
// label when they fit there, beside a label column as wide as the label's text when
// that lets them fit, else below the label's own line (`stacked`), with the whole width.
struct RowColumns {
  float label = kRowLabelWidth;
  bool stacked = false;
  bool operator==(const RowColumns&) const = default;
};
RowColumns row_columns(float row_width, float label_text, float fields, float spacing);

// The frame of one property row: an id scope and a group, the label as row_columns
// places it and, when stacked, the reset button at the end of the label's line. The
// widgets then go at the cursor in `width` (the reset button and its spacing left
// out); `reset` adds the reset button where the layout has it and says whether it
// was clicked. Rows of a pane's own (the sequence size, the frame rate) use it too.
class PropertyRow {
 public:
  PropertyRow(std::string_view label, float fields, std::string reset_hover);
  ~PropertyRow();
  PropertyRow(const PropertyRow&) = delete;
  PropertyRow& operator=(const PropertyRow&) = delete;

  [[nodiscard]] bool reset();
  float width = 0.0f;
  RowColumns columns;

 private:
  std::string label_;
  std::string hover_;
  bool reset_clicked_ = false;
};

// Lines of equal columns for `n` items that each need `need`: as many a line as fit
// in `available` (at least one), the count of each line in order.
std::vector<std::size_t> columns_per_line(float available, std::size_t n, float need, float spacing);

// The width a combo box needs to show `text` on one line.
float combo_width_for(std::string_view text);

// A stored value outside [min, max] is shown clamped but left as it is, and the row
// reports no change, until the user moves, types or resets.
SliderRowResponse slider_row(std::string_view label, float& value, float min, float max, float default_value,
                             double step);
// The same with `unit` after the drag value's number ("%", " px", " s").
SliderRowResponse slider_row(std::string_view label, float& value, float min, float max, float default_value,
                             double step, std::string_view unit);
SliderRowResponse slider_row_u32(std::string_view label, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                                 std::uint32_t default_value);
SliderRowResponse db_slider_row(std::string_view label, float& gain);

// Silence is -60 dB, and -60 dB or below is silence, so it survives the round trip.
float gain_to_db(float gain);
float db_to_gain(float db);

// Picks one of `names`; true when the index differs from the one on entry.
bool combo_row_index(std::string_view label, std::string_view id, std::size_t& index,
                     std::span<const std::string_view> names, std::size_t default_index);

template <class T>
struct ComboOption {
  T value;
  std::string_view name;
};

template <class T>
bool combo_row(std::string_view label, std::string_view id, T& value, std::span<const ComboOption<T>> options,
               T default_value) {
  std::vector<std::string_view> names;
  std::size_t index = options.size(), default_index = 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    names.push_back(options[i].name);
    if (options[i].value == value) index = i;
    if (options[i].value == default_value) default_index = i;
  }
  const T entry = value;
  if (combo_row_index(label, id, index, names, default_index) && index < options.size()) {
    value = options[index].value;
  }
  return !(value == entry);
}

// The colour button edits red, green and blue; alpha only changes by the reset.
void color_row(std::string_view label, core::Rgba8& colour, core::Rgba8 default_colour);

// `decimals` also rounds what a drag stores: 0 keeps whole numbers whole.
Response prefixed_drag_value(float width, std::string_view prefix, float& value, float speed, float min, float max,
                             std::string_view suffix, int decimals = 2);
Response name_label(std::string_view name);

std::string budget_value_text(double gigabytes);
std::string crf_value_text(std::uint32_t crf);

}  // namespace quarn::ui
