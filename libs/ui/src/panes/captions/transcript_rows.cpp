// The transcript list's rows, one per caption page, each wrapping its words within
// the list's width. An hour of speech is thousands of words, so each row's wrapped
// height is kept for the width and font it was measured with, and only the rows in
// view are laid out and drawn; the rest of the list is empty space of the same size.
#include <algorithm>

#include <imgui.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/captions_pane.hpp"

namespace quarn::ui {
namespace {

struct RowMetrics {
  float width;      // the list's inner width
  float line;       // a word's height: every word is a frame high, like the field
  float spacing_x;  // between words on a line
  float spacing_y;  // between lines and between rows
};

RowMetrics row_metrics() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return RowMetrics{ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight(), style.ItemSpacing.x,
                    style.ItemSpacing.y};
}

float word_width(const core::CaptionWord& word, const std::optional<CaptionWordEdit>& edit) {
  if (word_under_correction(edit, word)) return correction_field_width(edit->text);
  return ImGui::CalcTextSize(word.text.data(), word.text.data() + word.text.size()).x;
}

// Whether the word after a line holding `x` of width goes on the same line.
bool fits(float x, float w, const RowMetrics& m) { return x + m.spacing_x + w <= m.width; }

float row_height(const core::CaptionPage& page, const std::optional<CaptionWordEdit>& edit, const RowMetrics& m) {
  int lines = 1;
  float x = 0.0f;
  for (std::size_t k = 0; k < page.words.size(); ++k) {
    const float w = word_width(page.words[k], edit);
    if (k == 0) {
      x = w;
    } else if (fits(x, w, m)) {
      x += m.spacing_x + w;
    } else {
      ++lines;
      x = w;
    }
  }
  return static_cast<float>(lines) * m.line + static_cast<float>(lines - 1) * m.spacing_y;
}

void draw_row(const core::CaptionPage& page, std::size_t p, core::Time playhead, const RowMetrics& m,
              CaptionFrameOutputs& outputs) {
  float x = 0.0f;
  for (std::size_t k = 0; k < page.words.size(); ++k) {
    const float w = word_width(page.words[k], outputs.snapshot);
    if (k == 0) {
      x = w;
    } else if (fits(x, w, m)) {
      ImGui::SameLine(0.0f, m.spacing_x);
      x += m.spacing_x + w;
    } else {
      x = w;
    }
    transcript_word_ui(page.words[k], p, k, playhead, outputs);
  }
}

void measure(TranscriptRowCache& cache, const std::vector<core::CaptionPage>& pages,
             const std::optional<CaptionWordEdit>& edit, const RowMetrics& m) {
  cache.heights.resize(pages.size());
  cache.tops.resize(pages.size());
  float top = 0.0f;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cache.heights[p] = row_height(pages[p], edit, m);
    cache.tops[p] = top;
    top += cache.heights[p] + m.spacing_y;
  }
  cache.total = pages.empty() ? 0.0f : top - m.spacing_y;
}

// The row holding the word under correction, whose field is wider or narrower than
// the word it replaces.
std::optional<std::size_t> row_under_correction(const std::vector<core::CaptionPage>& pages,
                                                const std::optional<CaptionWordEdit>& edit) {
  if (!edit) return std::nullopt;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const core::CaptionWord& w : pages[p].words)
      if (word_under_correction(edit, w)) return p;
  return std::nullopt;
}

}  // namespace

void transcript_rows_ui(CaptionsPaneState& pane, const CaptionState& captions, core::Time playhead,
                        CaptionFrameOutputs& outputs, bool all_rows) {
  const std::vector<core::CaptionPage>& pages = captions.pages.pages;
  const RowMetrics m = row_metrics();
  TranscriptRowCache& cache = pane.transcript_rows;
  const float font_size = ImGui::GetFontSize();
  if (all_rows) {
    measure(cache, pages, outputs.snapshot, m);
    cache.pages_revision = ~std::uint64_t{0};  // measured with the field: not reusable
  } else if (cache.pages_revision != captions.pages_revision || cache.width != m.width ||
             cache.font_size != font_size || cache.heights.size() != pages.size()) {
    measure(cache, pages, std::nullopt, m);
    cache.pages_revision = captions.pages_revision;
    cache.width = m.width;
    cache.font_size = font_size;
  }
  if (pages.empty()) return;

  // This frame's tops: the cached ones, shifted after a row whose field changes its
  // height.
  const std::optional<std::size_t> edited = all_rows ? std::nullopt : row_under_correction(pages, outputs.snapshot);
  float shift = 0.0f;
  if (edited) shift = row_height(pages[*edited], outputs.snapshot, m) - cache.heights[*edited];
  auto top_of = [&](std::size_t p) { return cache.tops[p] + (edited && p > *edited ? shift : 0.0f); };
  auto bottom_of = [&](std::size_t p) {
    return top_of(p) + cache.heights[p] + (edited && p == *edited ? shift : 0.0f);
  };

  const float origin_x = ImGui::GetCursorPosX();
  const float origin_y = ImGui::GetCursorPosY();
  std::size_t first = 0, last = pages.size();
  if (!all_rows) {
    const float view_top = ImGui::GetScrollY() - origin_y;
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    // A binary search on the cached tops, then exact steps for the shifted ones.
    const auto after = std::upper_bound(cache.tops.begin(), cache.tops.end(), view_top);
    first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::distance(cache.tops.begin(), after) - 1));
    while (first > 0 && bottom_of(first - 1) >= view_top) --first;
    while (first < pages.size() && bottom_of(first) < view_top) ++first;
    last = first;
    while (last < pages.size() && top_of(last) <= view_bottom) ++last;
  }
  for (std::size_t p = first; p < last; ++p) {
    ImGui::SetCursorPos(ImVec2(origin_x, origin_y + top_of(p)));
    draw_row(pages[p], p, playhead, m, outputs);
  }
  // The list keeps the size of all its rows, so the scroll bar is that of the whole.
  ImGui::SetCursorPos(ImVec2(origin_x, origin_y + bottom_of(pages.size() - 1)));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace quarn::ui
