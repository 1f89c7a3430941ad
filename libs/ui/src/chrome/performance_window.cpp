// The "Performance" window: while the user drags the playhead it answers how quickly
// the preview shows the exact frame after a move, and whether the audio output keeps
// up. It changes nothing but the decoder's counters.
#include "quarn/ui/chrome/performance_window.hpp"

#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/playback_readout.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// The histogram's upper bounds in microseconds; one frame at 60 Hz is 16,667.
constexpr std::array<std::uint64_t, 5> kBucketBounds{16'667, 33'333, 66'667, 133'333, 333'333};
constexpr double kFrameUs = 16'667.0;
constexpr float kLineSize = 11.0f;
constexpr float kHeadingSize = 12.0f;

// Text in a face and size of its own; a colour of none keeps the current one.
void line(std::string_view t, FontFace face, float size, const std::optional<ImU32>& colour = std::nullopt,
          bool weak = false) {
  // Without a font for this face and size the current one stays in use, so the pop must depend on
  // the same test as the push.
  ImFont* f = font(face, size);
  if (f != nullptr) ImGui::PushFont(f);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  text(t, size, weak);
  if (colour) ImGui::PopStyleColor();
  if (f != nullptr) ImGui::PopFont();
}

void bold_heading(std::string_view t) { line(t, FontFace::bold, kHeadingSize); }

}  // namespace

// Seven labels for seven buckets: one before the five bounds and one after them. Each bound is
// rounded to whole frames, since 33,333 / 16,667 is just under 2. The result is instant, ≤1f, ≤2f,
// ≤4f, ≤8f, ≤20f, worse.
std::array<std::string, 7> settle_bucket_labels() {
  std::array<std::string, 7> labels;
  labels.front() = "instant";
  for (std::size_t i = 0; i < kBucketBounds.size(); ++i)
    labels[i + 1] = fmt::format("\u2264{}f", std::lround(static_cast<double>(kBucketBounds[i]) / kFrameUs));
  labels.back() = "worse";
  return labels;
}

// Returns a title line followed by one line per bucket, eight in all, or by a single notice when
// there are no samples.
std::vector<std::string> settle_histogram_lines(std::string_view title, const std::array<std::uint64_t, 7>& buckets,
                                                std::uint64_t worst_us) {
  const std::uint64_t sum = std::accumulate(buckets.begin(), buckets.end(), std::uint64_t{0});
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}  ({} samples, worst {:.1f} ms)", title, sum, static_cast<double>(worst_us) / 1000.0));
  // Leaving here keeps the shares below from dividing by zero. settle_histogram_rows compares
  // against this exact text, so both must change together.
  if (sum == 0) {
    lines.emplace_back("  nothing recorded yet");
    return lines;
  }
  const auto labels = settle_bucket_labels();
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    // With 3 of 12 samples the share is 0.25: the bar fills a quarter of kSettleBarWidth and the
    // last column reads 25.0%. The bar is rounded, so a very small share may show no mark although
    // its count is printed.
    const double share = static_cast<double>(buckets[i]) / static_cast<double>(sum);
    const auto bar = static_cast<std::size_t>(std::lround(share * static_cast<double>(kSettleBarWidth)));
    // fmt counts "≤" as the one column it takes.
    lines.push_back(
        fmt::format("  {:>6} {:<24} {:>7} {:>5.1f}%", labels[i], std::string(bar, '#'), buckets[i], share * 100.0));
  }
  return lines;
}

void settle_histogram_rows(std::string_view title, const std::array<std::uint64_t, 7>& buckets,
                           std::uint64_t worst_us) {
  const std::vector<std::string> lines = settle_histogram_lines(title, buckets, worst_us);
  line(lines.front(), FontFace::bold, kLineSize);
  // Only the empty histogram has two lines, and it gets weak proportional text. The filled one
  // needs the monospace face below, or its padded columns would not line up.
  if (lines.size() == 2 && lines[1] == "  nothing recorded yet") {
    line(lines[1], FontFace::proportional, kLineSize, std::nullopt, true);
    return;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) line(lines[i], FontFace::monospace, kLineSize);
}

// With 3 late callbacks out of 1,200 the share reads 0.250%; with no callbacks it is 0 instead of
// a division by zero. Dividing by 48 turns frames into milliseconds at 48,000 frames a second, so
// 960 frames give 20.0 ms. A single late callback is enough to set the warning.
AudioReadout audio_readout_lines(const AudioOutputStats& s) {
  const double share =
      s.callbacks > 0 ? static_cast<double>(s.late_callbacks) / static_cast<double>(s.callbacks) * 100.0 : 0.0;
  return {
      fmt::format("  {} callbacks, {} underruns ({:.3f}%)", s.callbacks, s.late_callbacks, share),
      fmt::format("  worst callback {:.3f} ms, output latency {:.1f} ms",
                  static_cast<double>(s.longest_callback_us) / 1000.0, static_cast<double>(s.latency_frames) / 48.0),
      s.late_callbacks > 0,
  };
}

// Draws from figures already gathered by the caller; the decoder is needed only for the reset and
// may be null, in which case the button is drawn but does nothing.
void diagnostics_readout_ui(const video::FrameSourceStats& c, const std::optional<AudioOutputStats>& audio,
                            video::AsyncFrameSource* decoder) {
  line("Counting since this window was opened or reset. Drag the playhead, then read.", FontFace::proportional,
       kLineSize, std::nullopt, true);
  ImGui::Separator();

  bold_heading("Preview");
  line(fmt::format("  {} requests, {} showing the exact frame, {} with no picture yet", c.lookups, c.hits, c.misses),
       FontFace::proportional, kLineSize);
  line(fmt::format("\n  worker: {} published, {} abandoned", c.frames_inserted, c.aborted_decodes),
       FontFace::proportional, kLineSize);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  settle_histogram_rows("time to settle after a move", c.latency_buckets, c.max_latency_us);
  ImGui::Separator();

  bold_heading("Audio");
  if (!audio) {
    line("  no audio device open", FontFace::proportional, kLineSize, std::nullopt, true);
  } else {
    const AudioReadout lines = audio_readout_lines(*audio);
    line(lines.callbacks, FontFace::proportional, kLineSize,
         lines.warn ? std::optional<ImU32>(kWarningText) : std::nullopt);
    line(lines.timing, FontFace::proportional, kLineSize);
  }

  ImGui::Separator();
  if (button("Reset counters").clicked && decoder != nullptr) decoder->reset_perf_counters();
}

// The window's name also stands in kModalIds in modal_dialogs.cpp, which keeps it above the dock,
// so a new name must be entered there too.
void performance_window(Editor& app) {
  if (!app.view.diagnostics_shown) return;
  // The zero height lets the window fit its contents, and the condition leaves a size the user has
  // chosen alone.
  ImGui::SetNextWindowSize(ImVec2(kPerformanceWindowWidth, 0.0f), ImGuiCond_FirstUseEver);
  // The close button clears diagnostics_shown through this pointer, and the check at the top then
  // skips the window from the next frame on.
  if (ImGui::Begin("Performance", &app.view.diagnostics_shown)) {
    video::AsyncFrameSource* decoder = app.decoding.decoder.get();
    // Without a decoder a default-made set of counters is shown, so the layout stays the same.
    const video::FrameSourceStats counters = decoder != nullptr ? decoder->stats() : video::FrameSourceStats{};
    std::optional<AudioOutputStats> audio;
    if (app.audio_output) audio = audio_output_stats(*app.audio_output);
    diagnostics_readout_ui(counters, audio, decoder);
    // The playback pacing's lines, counted since the window was turned on.
    ImGui::Separator();
    playback_readout_ui(app.decoding.pacing.tally.counts());
  }
  // Unlike EndMenu, End must be called even when Begin returned false, as it does for a collapsed
  // window.
  ImGui::End();
}

}  // namespace quarn::ui
