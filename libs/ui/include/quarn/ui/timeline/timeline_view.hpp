#pragma once
// The timeline widget: run once per frame on a copy of the project, it draws the
// ruler, the lanes with their headers and clips and the overlays, applies the zoom
// and scroll gestures to the view state, and returns the toolkit's response with the
// events its controls produced. It never edits the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/timeline/drop_target.hpp"
#include "quarn/ui/timeline/events.hpp"
#include "quarn/ui/timeline/filmstrip_textures.hpp"
#include "quarn/ui/timeline/geometry.hpp"
#include "quarn/ui/timeline/selection.hpp"
#include "quarn/ui/timeline/view_state.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

using WaveformPeaksMap = std::unordered_map<std::string, ingest::WaveformPeaks>;

struct TimelineInput {
  std::optional<core::Time> in_point;
  std::optional<core::Time> out_point;
  core::Project project;
  TimelineViewState* view = nullptr;  // required
  Selection selection;
  std::vector<core::TimeRange> silence_ranges;
  core::Time playhead;
  std::size_t sequence_index = 0;
  const WaveformPeaksMap* waveform_peaks = nullptr;  // absent or empty: no waveforms
  std::uint32_t sample_rate = core::kMixSampleRate;
  bool show_waveforms = true;
  bool waveform_single_shape = true;
  bool show_filmstrips = true;
  FilmstripTextures* filmstrips = nullptr;  // absent: no filmstrip tiles
  KeyframeProperty lane_keyframe_property = KeyframeProperty::Transform;
  DropTarget file_drop_target;
};

struct TimelineOutput {
  Response response;
  std::vector<TimelineEvent> events;
};

struct HeaderHit {
  std::string track_id;
  PaintRect rect;
};

struct ClipHit {
  std::string clip_id;
  PaintRect rect;
  core::Time start;
  core::Time end;
  std::size_t track_index = 0;
};

// The band area of one clip, its clip's start and visible duration.
struct BandHit {
  std::string clip_id;
  PaintRect rect;
  core::Time start;
  core::Time duration;
  bool is_video = false;
};

struct KeyframeHit {
  enum class Source : std::uint8_t { AudioBand = 0, VideoBand = 1, Marker = 2 };
  std::string clip_id;
  core::Time time;  // clip-local
  ImVec2 centre;
  Source source = Source::AudioBand;
  KeyframeProperty property = KeyframeProperty::Gain;
};

// What one frame drew where, for the pointer code and for tests.
struct TimelineHits {
  std::vector<HeaderHit> headers;
  std::vector<ClipHit> clips;
  std::vector<BandHit> bands;
  std::vector<KeyframeHit> keyframes;
};

// The whole widget in the current window, drawn on its draw list.
TimelineOutput timeline_view_ui(TimelineInput& input);
// The same, drawn through `painter`; `hits`, when given, receives the frame's hit
// records.
TimelineOutput timeline_view_ui(TimelineInput& input, Painter& painter, TimelineHits* hits = nullptr);

// A clip's label as the lanes show it: "[L] " on a locked track, the kind's text, and
// for media the link sign U+26D3 and a space when the clip is linked.
std::string clip_label(const core::Clip& clip, const core::Track& track, const core::MediaBin& bin);

// The first clip whose id equals `clip_id`, scanning tracks and clips in order.
std::optional<std::pair<const core::Track*, const core::Clip*>> find_clip_by_id(std::span<const core::Track> tracks,
                                                                                std::string_view clip_id);

}  // namespace quarn::ui
