// The timeline widget drawn through the recording painter inside a headless toolkit
// frame: geometry, gestures and limits, the ruler, headers, clips and overlays.
#include "quarn/ui/timeline/timeline_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/ingest/waveform.hpp"
#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "support/timeline_fixtures.hpp"

namespace quarn::ui {
namespace {
using fixtures::media_clip;
using fixtures::track;

using core::Time;

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Relies on a new project having a sequence at index 0; at() throws if it has none.
core::Project project_with(std::vector<core::Track> tracks) {
  core::Project p = core::Project::create();
  p.sequences.at(0).tracks = std::move(tracks);
  return p;
}

// The search helpers below return pointers into the painter, so a result must be kept in a named
// variable for as long as they are used.
struct DrawnTimeline {
  RecordingPainter painter;
  TimelineHits hits;
  TimelineOutput out;
};

// One toolkit frame with the widget in a child region of exactly `size`.
DrawnTimeline draw(TimelineInput& input, ImVec2 size = {800, 400}) {
  // The window is 20 px larger than the widget in both directions, so the child region is not cut
  // by the window's edge.
  testing::Harness h(testing::HarnessOptions{ImVec2(size.x + 20, size.y + 20)});
  DrawnTimeline f;
  h.set_ui([&] {
    // The painter starts afresh on each run of the callback, so the result holds the shapes of the
    // last frame and counts are not doubled.
    f.painter = RecordingPainter();
    // Without padding and with the cursor at the origin, the widget's corner is (0, 0), and tests
    // can write coordinates as plain sums of header, ruler and lane sizes.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ImGui::BeginChild("timeline_host", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The widget writes scroll limits back through the view pointer in the input, so callers can
    // read the corrected view after draw() returns.
    f.out = timeline_view_ui(input, f.painter, &f.hits);
    ImGui::EndChild();
    ImGui::PopStyleVar();
  });
  h.frame();
  return f;
}

// The result keeps the order of drawing and points into the painter's own shapes, so the painter
// must outlive it.
std::vector<const RecordedShape*> texts(const RecordingPainter& p) {
  std::vector<const RecordedShape*> out;
  for (const RecordedShape& s : p.shapes()) {
    if (s.kind == ShapeKind::Text) out.push_back(&s);
  }
  return out;
}

// Compares the whole string and returns the first match, or null when the text was not drawn.
const RecordedShape* find_text(const RecordingPainter& p, std::string_view text) {
  for (const RecordedShape* s : texts(p)) {
    if (s->text == text) return s;
  }
  return nullptr;
}

// Gives the first filled rectangle of exactly this colour, alpha included, or null; other shape
// kinds of the same colour are passed over.
const RecordedShape* find_fill(const RecordingPainter& p, ImU32 colour) {
  for (const RecordedShape& s : p.shapes()) {
    if (s.kind == ShapeKind::FillRect && s.colour == colour) return &s;
  }
  return nullptr;
}

int count_fills(const RecordingPainter& p, ImU32 colour) {
  return static_cast<int>(std::count_if(p.shapes().begin(), p.shapes().end(), [&](const RecordedShape& s) {
    return s.kind == ShapeKind::FillRect && s.colour == colour;
  }));
}

TEST(TimelineRuler, StepTableAndLabels) {
  struct Case {
    float pps;
    std::int64_t step;
  };
  // The zoom floor of 0.05 px/s makes 1800 s the widest step ever reached.
  for (const Case c : {Case{100, 1}, Case{5000, 1}, Case{80, 1}, Case{79.9f, 2}, Case{10, 10}, Case{0.05f, 1800},
                       Case{0.1f, 900}, Case{0.01f, 1800}, Case{0.001f, 1800}}) {
    SCOPED_TRACE(c.pps);
    // The step is the first in the table that covers at least 80 px: at 79.9 px/s one second is
    // too narrow, so 2 s is taken, and at 10 px/s the step of 10 s gives 100 px. When no step is
    // wide enough, as at 0.01 px/s, the last one, 1800 s, is used.
    EXPECT_EQ(ruler_step_seconds(c.pps), c.step);
  }
  struct Label {
    std::int64_t secs;
    const char* text;
  };
  for (const Label l : {Label{0, "0:00"}, Label{65, "1:05"}, Label{3599, "59:59"}, Label{3600, "1:00:00"},
                        Label{3661, "1:01:01"}, Label{36000, "10:00:00"}}) {
    // Hours appear from 3600 s on, and from there minutes are padded to two digits: 65 gives 1:05
    // and 3661 gives 1:01:01.
    EXPECT_EQ(ruler_label(l.secs), l.text);
  }
}

// The ruler labels of a widget 800 wide (660 of lanes) over a long clip.
std::vector<std::string> ruler_labels(float pps, float scroll_x) {
  TimelineViewState view;
  view.pixels_per_second = pps;
  view.scroll_x = scroll_x;
  // The clip lasts 40000 s so that the scroll limits, which follow the content's length, do not
  // pull back the offsets asked for here.
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video, {media_clip("c1", 0, 40000, "s")})}),
                      .view = &view};
  const DrawnTimeline f = draw(input);
  std::vector<std::string> out;
  for (const RecordedShape* s : texts(f.painter)) {
    if (s->points[0].y == 4.0f) out.push_back(s->text);  // labels sit at top + 4
  }
  return out;
}

TEST(TimelineRuler, TicksAtEachZoom) {
  // The 660 px of lanes show 6.6 s at 100 px/s, so the last label is 0:06; at 10 px/s they show 66
  // s, which ends the row at 1:00.
  EXPECT_EQ(ruler_labels(100, 0), (std::vector<std::string>{"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06"}));
  EXPECT_EQ(ruler_labels(10, 0), (std::vector<std::string>{"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}));
  // Here 660 / 0.05 = 13200 s are in view, or 3:40:00, so the last half-hour label is 3:30:00.
  EXPECT_EQ(ruler_labels(0.05f, 0), (std::vector<std::string>{"0:00", "30:00", "1:00:00", "1:30:00", "2:00:00",
                                                              "2:30:00", "3:00:00", "3:30:00"}));
  // At 5000 px/s one second is 5000 px: scrolled to 0:01 and 0:02 the ticks are 1 s apart.
  EXPECT_EQ(ruler_labels(5000, 4900), (std::vector<std::string>{"0:01"}));
  // The view runs from 9500 / 5000 = 1.9 s to 10160 / 5000 = 2.032 s, and 0:02 is the one whole
  // second inside it.
  EXPECT_EQ(ruler_labels(5000, 9500), (std::vector<std::string>{"0:02"}));
}

TEST(TimelineGeometry, TimeAndXAreInverse) {
  TimelineViewState view;
  view.scroll_x = 50;
  const TimelineGeometry g = TimelineGeometry::make({{10, 20}, {810, 420}}, view);
  // The rectangle starts at (10, 20); the header adds 140 px across and the ruler 32 px down.
  EXPECT_EQ(g.lanes_left, 150);
  EXPECT_EQ(g.lanes_top, 52);
  // Lanes lie 76 px apart: the 72 px track height and a gap of 4 px.
  EXPECT_EQ(g.lane_top(2), 52 + 2 * 76);
  EXPECT_FLOAT_EQ(g.x_of(core::time_from_secs(2.0)), 150 + 200 - 50);
  // The inverse of the line above: 300 - 150 + 50 = 200 px of content, which is 2 s at 100 px/s.
  EXPECT_EQ(g.time_at(300), core::time_from_secs(2.0));
  // The pointer is first moved to the lanes' left edge, so what remains is the scroll of 50 px, or
  // half a second.
  EXPECT_EQ(g.time_at(0), core::time_from_secs(0.5));  // left of the lanes counts as lanes_left
  view.scroll_x = -200;
  // Here the pointer is 10 px into the lanes and the scroll is -200, which would give -1.9 s; the
  // result is held at zero.
  EXPECT_EQ(TimelineGeometry::make({{10, 20}, {810, 420}}, view).time_at(160), Time::ZERO);  // never negative
  // Computed in single precision, then put on the nanosecond grid.
  EXPECT_EQ(g.time_at(150.5f), core::time_from_secs(static_cast<double>(50.5f / 100.0f)));
  // Shows the single precision: 0.505 becomes 0.504999995 on the nanosecond grid, and dividing by
  // the common factor 5 leaves a denominator of 200,000,000. In double precision it would be
  // 101/200.
  EXPECT_EQ(g.time_at(150.5f).den, 200'000'000u);
}

TEST(TimelineGestures, ZoomKeepsTheTimeUnderThePointer) {
  const PaintRect rect{{0, 0}, {800, 400}};
  // The two middling factors stay within the zoom limits, and the two extreme ones run into them.
  for (const float z : {1.5f, 0.5f, 1e6f, 1e-6f}) {
    SCOPED_TRACE(z);
    TimelineViewState view;
    view.scroll_x = 120;
    // The pointer stands 300 px into the lanes, after the 140 px header.
    const float px = 140 + 300;
    // The time under the pointer is (300 + 120) / 100 = 4.2 s.
    const float before = (300 + view.scroll_x) / view.pixels_per_second;
    apply_zoom_scroll(view, rect,
                      {.hovered = true, .pointer_known = true, .pointer = {px, 100}, .zoom = z, .scroll = {0, 30}});
    // With the factor 1.5 the scale is 150 px/s, so 4.2 s lies at 630 px and the scroll must
    // become 330. The anchor holds for the extreme factors too, so the scroll has to follow from
    // the scale after it is cut to its limits.
    EXPECT_NEAR((300 + view.scroll_x) / view.pixels_per_second, before, 1e-3 * before);
    EXPECT_GE(view.pixels_per_second, kMinPixelsPerSecond);
    EXPECT_LE(view.pixels_per_second, kMaxPixelsPerSecond);
    EXPECT_EQ(view.scroll_y, 0);  // the scroll delta is ignored while zooming
  }
}

TEST(TimelineGestures, AltShiftWheelAndPan) {
  const PaintRect rect{{0, 0}, {800, 400}};
  TimelineViewState view;
  // With Alt held the wheel changes the track height, not the scroll. A delta of 350 multiplies it
  // by e: 72 becomes about 195.7, which is cut to 132.
  apply_zoom_scroll(view, rect, {.hovered = true, .scroll = {0, 350}, .alt = true});
  EXPECT_FLOAT_EQ(view.track_height, std::min(72 * std::exp(1.0f), 132.0f));
  EXPECT_EQ(view.pixels_per_second, 100);
  EXPECT_EQ(view.scroll_x, 0);
  // With Alt a pinch also goes to the height: 132 x 0.01 is far below the floor, so it stops at 32
  // and the time scale stays as it was.
  apply_zoom_scroll(view, rect, {.hovered = true, .zoom = 0.01f, .alt = true});
  EXPECT_EQ(view.track_height, 32);
  EXPECT_EQ(view.pixels_per_second, 100);

  TimelineViewState shifted;
  // Shift turns a vertical wheel delta into horizontal scroll, and the offset falls as the delta
  // grows.
  apply_zoom_scroll(shifted, rect, {.hovered = true, .scroll = {0, 25}, .shift = true});
  EXPECT_EQ(shifted.scroll_x, -25);
  EXPECT_EQ(shifted.scroll_y, 0);

  TimelineViewState panned;
  // The wheel and the middle-button drag add up in one frame: -(3 + 10) = -13 and -(4 + 20) = -24.
  // The widget is dragged but not hovered, and that is enough.
  apply_zoom_scroll(panned, rect, {.dragged = true, .scroll = {3, 4}, .middle_down = true, .pointer_delta = {10, 20}});
  EXPECT_EQ(panned.scroll_x, -13);
  EXPECT_EQ(panned.scroll_y, -24);

  TimelineViewState idle;
  // Neither hovered nor dragged, so the zoom and the scroll are both ignored.
  apply_zoom_scroll(idle, rect, {.zoom = 2, .scroll = {3, 4}});
  EXPECT_EQ(idle.pixels_per_second, 100);
  EXPECT_EQ(idle.scroll_x, 0);
}

TEST(TimelineGestures, ScrollLimits) {
  const PaintRect rect{{0, 0}, {800, 400}};
  core::Sequence three = core::Project::create().sequences.at(0);
  three.tracks = {track("v1", core::TrackKind::Video, {media_clip("c", 0, 20, "s")}),
                  track("a1", core::TrackKind::Audio), track("v2", core::TrackKind::Video)};
  TimelineViewState view;
  view.scroll_y = 500;
  view.scroll_x = 1e6f;
  apply_scroll_limits(view, rect, &three);
  EXPECT_EQ(view.scroll_y, 0);  // 3 x 76 = 228 fits in 368
  // The content ends at 2000 px, and the limit is half of the 660 px lane area less, so the clip's
  // end can be scrolled to the middle of the view and no further.
  EXPECT_EQ(view.scroll_x, 20 * 100 - 330);
  view.scroll_x = -1e6f;
  apply_scroll_limits(view, rect, &three);
  // On the other side the limit is half the lane area below zero, which lets time 0 reach the
  // middle.
  EXPECT_EQ(view.scroll_x, -330);

  TimelineViewState empty;
  empty.scroll_x = 50;
  // Without a sequence there is no content to scroll, so the offset returns to 0.
  apply_scroll_limits(empty, rect, nullptr);
  EXPECT_EQ(empty.scroll_x, 0);

  core::Sequence tall = three;
  // Five more tracks make eight, taller together than the 368 px left under the ruler.
  for (int i = 0; i < 5; ++i) tall.tracks.push_back(track("x" + std::to_string(i), core::TrackKind::Audio));
  TimelineViewState scrolled;
  scrolled.scroll_y = 1e6f;
  apply_scroll_limits(scrolled, rect, &tall);
  // The last lane can be brought just to the bottom edge: 608 - 368 = 240 px.
  EXPECT_EQ(scrolled.scroll_y, 8 * 76 - 368);
}

TEST(TimelineWidget, ThreeLanesInAFourHundredPixelWidgetNeverScroll) {
  TimelineViewState view;
  // The view starts scrolled, so this also checks that drawing applies the limits by itself.
  view.scroll_y = 40;
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio),
                                               track("v2", core::TrackKind::Video)}),
                      .view = &view};
  const DrawnTimeline f = draw(input);
  EXPECT_EQ(f.out.response.rect_max.y - f.out.response.rect_min.y, 400);
  EXPECT_EQ(view.scroll_y, 0);
  ASSERT_EQ(f.hits.headers.size(), 3u);
  // The third header's top at 32 + 152 = 184 confirms that the lanes were drawn with the corrected
  // scroll.
  EXPECT_EQ(f.hits.headers[2].rect.min.y, 32 + 2 * 76);
}

TEST(TimelineWidget, CompactHeaderBelowFiftyPixels) {
  // The two heights stand on either side of the threshold: 49 is compact, 50 is not.
  for (const float th : {49.0f, 50.0f}) {
    SCOPED_TRACE(th);
    TimelineViewState view;
    view.track_height = th;
    TimelineInput input{.project = project_with({track("a1", core::TrackKind::Audio)}), .view = &view};
    const DrawnTimeline f = draw(input);
    const bool compact = th < 50;
    // The compact header leaves out the long name and the "1.0x" text, while the short badge "A1",
    // checked below, stays in both forms.
    EXPECT_EQ(find_text(f.painter, "Audio 1") != nullptr, !compact);
    EXPECT_EQ(find_text(f.painter, "1.0x") != nullptr, !compact);
    ASSERT_NE(find_text(f.painter, "A1"), nullptr);
    // The mute letter: first button at left + 36 when compact, left + 8 otherwise.
    const RecordedShape* m = find_text(f.painter, "M");
    ASSERT_NE(m, nullptr);
    // The added 10 is half the button's width of 20 px, because the letter is placed by the
    // button's centre.
    EXPECT_EQ(m->points[0].x, compact ? 36 + 10 : 8 + 10);
    // Compact buttons are centred in the lane: at 49 px the letter lies at 32 + 15.5 + 9 = 56.5.
    // Otherwise the row starts 36 px down and the letter lies at 77.
    EXPECT_EQ(m->points[0].y, compact ? 32 + (th - 18) * 0.5f + 9 : 32 + 36 + 9);
  }
}

TEST(TimelineWidget, BadgesCountTracksOfTheSameKind) {
  TimelineViewState view;
  TimelineInput input{
      .project = project_with({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio),
                               track("v2", core::TrackKind::Video), track("a2", core::TrackKind::Audio)}),
      .view = &view};
  const DrawnTimeline f = draw(input, {800, 500});
  // Numbers run separately for each kind: the third track is the second video one, so it is called
  // Video 2 and not Video 3.
  for (const char* t : {"V1", "A1", "V2", "A2", "Video 1", "Audio 1", "Video 2", "Audio 2", "TRACKS"}) {
    EXPECT_NE(find_text(f.painter, t), nullptr) << t;
  }
}

TEST(TimelineWidget, NoHeaderColumnWhenItsWidthIsNotPositive) {
  TimelineViewState view;
  // A negative width must count as no header at all, so the lanes begin at 0 and not at -5.
  view.header_width = -5;
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video, {media_clip("c1", 0, 1, "s")})}),
                      .view = &view};
  const DrawnTimeline f = draw(input);
  EXPECT_EQ(find_text(f.painter, "TRACKS"), nullptr);
  EXPECT_TRUE(f.hits.headers.empty());
  ASSERT_EQ(f.hits.clips.size(), 1u);
  EXPECT_EQ(f.hits.clips[0].rect.min.x, 0);
}

TEST(TimelineWidget, ClipBodiesAndHitRecords) {
  TimelineViewState view;
  view.scroll_x = 50;  // the first clip starts left of the view
  std::vector<core::Clip> clips = {media_clip("early", 0, 2, "s"), media_clip("tiny", 3, 0.001, "s"),
                                   media_clip("offscreen", 100, 1, "s")};
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video, clips)}), .view = &view};
  const DrawnTimeline f = draw(input);
  // The clip at 100 s lies about 10000 px to the right, outside the view, and gets no hit record.
  ASSERT_EQ(f.hits.clips.size(), 2u);
  const ClipHit& early = f.hits.clips[0];
  EXPECT_EQ(early.rect.min.x, 140);  // cut to the view
  // The end at 2 s lies 200 - 50 = 150 px into the lanes.
  EXPECT_EQ(early.rect.max.x, 140 + 150);
  // The clip's body is inset by 4 px from the lane's top and bottom edges.
  EXPECT_EQ(early.rect.min.y, 32 + 4);
  EXPECT_EQ(early.rect.max.y, 32 + 72 - 4);
  // The rectangle is cut to the view but the times are not, so a gesture on a partly hidden clip
  // still has its true end.
  EXPECT_EQ(early.end, core::time_from_secs(2));
  const ClipHit& tiny = f.hits.clips[1];
  EXPECT_EQ(tiny.clip_id, "tiny");
  // A length of 0.001 s is 0.1 px at this zoom and is widened to 2 px, so the clip can still be
  // seen and hit.
  EXPECT_FLOAT_EQ(tiny.rect.max.x - tiny.rect.min.x, 2);
  // The trim zone of the early clip sits at the view's edge.
  bool zone_at_edge = false;
  for (const RecordedShape& s : f.painter.shapes()) {
    // The zone is 6 px wide and starts at the cut edge, not at the clip's own start, which is out
    // of view.
    zone_at_edge |= s.kind == ShapeKind::FillRect && s.colour == rgb(255, 255, 255, 25) && s.points[0].x == 140 &&
                    s.points[1].x == 146;
  }
  EXPECT_TRUE(zone_at_edge);
  ASSERT_TRUE(find_clip_by_id(input.project.sequences[0].tracks, "tiny"));
  EXPECT_EQ(find_clip_by_id(input.project.sequences[0].tracks, "tiny")->second->id, "tiny");
  // The lookup compares whole ids, so a mere prefix of "tiny" finds nothing.
  EXPECT_FALSE(find_clip_by_id(input.project.sequences[0].tracks, "tin"));
}

// At a zoom where clips are a pixel wide, neighbours are one plain run, a gap starts
// a new run, and every clip keeps its hit record; a selected one is still drawn whole.
TEST(TimelineDetail, NarrowNeighboursDrawAsRunsAndKeepTheirHits) {
  TimelineViewState view;  // 100 px/s: a clip of 0.01 s is one pixel
  std::vector<core::Clip> clips;
  // Each clip starts where the one before ends, so together they cover 0 to 0.5 s, or 50 px
  // without a gap.
  for (int i = 0; i < 50; ++i) clips.push_back(media_clip("n" + std::to_string(i), 0.01 * i, 0.01));
  clips.push_back(media_clip("wide", 1, 2));
  // These clips begin 10 px apart and are 1 px wide, so the 9 px gaps must keep them from being
  // joined.
  for (int i = 0; i < 10; ++i) clips.push_back(media_clip("apart" + std::to_string(i), 4 + 0.1 * i, 0.01));
  clips.push_back(media_clip("picked", 5.5, 0.01));
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video, clips)}), .view = &view};
  input.selection.clip_ids = {"picked"};
  // A width of 1000 px leaves 860 px of lanes, or 8.6 s, so all the clips are in view and each
  // must have its hit.
  const DrawnTimeline f = draw(input, {1000, 400});
  EXPECT_EQ(f.hits.clips.size(), clips.size());
  std::vector<const RecordedShape*> plain;
  for (const RecordedShape& s : f.painter.shapes())
    if (s.kind == ShapeKind::FillRect && s.colour == rgb(50, 85, 145)) plain.push_back(&s);
  // The wide clip's body, one run for the fifty touching clips, one for each apart.
  ASSERT_EQ(plain.size(), 12u);
  const auto run =
      std::find_if(plain.begin(), plain.end(), [](const RecordedShape* s) { return s->points[0].x == 140; });
  ASSERT_NE(run, plain.end());
  // The run must be as long as all fifty clips together; one pixel is allowed for rounding.
  EXPECT_NEAR((*run)->points[1].x, 140 + 50, 1.0f);
  EXPECT_EQ(count_fills(f.painter, rgb(80, 130, 210)), 1);  // the selected one, whole
  EXPECT_NE(find_text(f.painter, "Clip wide"), nullptr);
  EXPECT_EQ(find_text(f.painter, "Clip n0"), nullptr);
  // A clip's label shows the first four characters of its id, so "apar" is what any of the
  // separate clips would have been given.
  EXPECT_EQ(find_text(f.painter, "Clip apar"), nullptr);
}

// A label, a waveform and a filmstrip are drawn only where the clip has room for them.
TEST(TimelineDetail, LabelsAndWaveformsNeedRoom) {
  TimelineViewState view;
  std::vector<std::int16_t> tone(48000);
  // A steady sine of amplitude 12000 gives peaks well away from zero, so there is a waveform to
  // draw.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(12000 * std::sin(i * 0.0576));
  // The key is the same "s" that the clip below names as its source, which is how the widget finds
  // its peaks.
  const WaveformPeaksMap peaks{{"s", ingest::build_waveform_peaks(tone, tone.size(), 48000, 1, tone.size())}};
  const struct {
    double seconds;
    bool label, waveform;
  } cases[] = {{0.1, false, false}, {0.2, false, true}, {0.5, true, true}};
  // At 100 px/s the clips are 10, 20 and 50 px wide: too narrow for either, wide enough for the
  // waveform alone, and wide enough for both.
  for (const auto& c : cases) {
    TimelineInput input{
        .project = project_with({track("a1", core::TrackKind::Audio, {media_clip("a1c", 0, c.seconds, "s")})}),
        .view = &view,
        .waveform_peaks = &peaks};
    const DrawnTimeline f = draw(input);
    bool waveform = false;
    for (const RecordedShape& s : f.painter.shapes()) waveform |= s.kind == ShapeKind::Mesh;
    EXPECT_EQ(find_text(f.painter, "Clip a1c") != nullptr, c.label) << c.seconds << " s";
    EXPECT_EQ(waveform, c.waveform) << c.seconds << " s";
  }
}

TEST(TimelineWidget, FillsByKindSelectionAndSoloDimming) {
  TimelineViewState view;
  view.track_height = 40;
  core::Track a1 = track("a1", core::TrackKind::Audio, {media_clip("a1c", 0, 1, "s")});
  // A solo on one audio track dims the other audio track, while the video tracks keep their full
  // colours.
  a1.solo = true;
  core::Track a2 = track("a2", core::TrackKind::Audio, {media_clip("a2c", 0, 1, "s")});
  core::Track v1 = track("v1", core::TrackKind::Video, {media_clip("v1c", 0, 1, "s"), media_clip("v1s", 2, 1, "s")});
  core::Title title;
  title.text = "Hello";
  core::Track v2 = track("v2", core::TrackKind::Video,
                         {core::Clip::generated("t1", core::TitleContent{title, core::time_from_secs(1)}, Time::ZERO)});
  TimelineInput input{.project = project_with({v1, a1, v2, a2}), .view = &view};
  input.selection.clip_ids = {"v1s"};
  const DrawnTimeline f = draw(input);
  EXPECT_EQ(count_fills(f.painter, rgb(50, 85, 145)), 1);   // the video clip is not dimmed by an audio solo
  EXPECT_EQ(count_fills(f.painter, rgb(80, 130, 210)), 1);  // selected video
  EXPECT_EQ(count_fills(f.painter, rgb(40, 110, 90)), 1);   // the soloed audio track
  EXPECT_EQ(count_fills(f.painter, rgb(26, 65, 55)), 1);    // the other audio track, dimmed
  EXPECT_EQ(count_fills(f.painter, rgb(120, 95, 45)), 1);   // the title
  EXPECT_EQ(count_fills(f.painter, rgb(35, 52, 78)), 0);
  EXPECT_NE(find_text(f.painter, "Title: Hello"), nullptr);
  // The dimmed track's label is greyed.
  bool grey = false;
  // Text and colour are tested on the same shape, because other clips carry labels too.
  for (const RecordedShape* s : texts(f.painter)) grey |= s->text == "Clip a2c" && s->colour == rgb(160, 170, 185);
  EXPECT_TRUE(grey);
}

TEST(TimelineWidget, LabelTexts) {
  core::MediaBin bin;
  core::MediaItem still;
  still.id = "img1";
  still.file_path = "/pictures/sunset.png";
  // The bin holds this one still, so "img1" resolves to its file name and "gone" does not.
  bin.insert(still);
  core::Track plain = track("v1", core::TrackKind::Video);
  core::Track locked = plain;
  locked.locked = true;
  core::Clip linked = media_clip("abcdef", 0, 1, "s");
  linked.link_id = "l1";
  core::Title title;
  title.text = "Intro";
  // All generated clips share the id "g", which appears in none of the expected texts: their
  // labels come from the content.
  const auto gen = [](core::ClipContent c) { return core::Clip::generated("g", std::move(c), Time::ZERO); };
  struct Case {
    core::Clip clip;
    const core::Track* track;
    std::string text;
  };
  // The parts have a fixed order: the lock mark, taken from the track, then the link sign, then
  // the name. A missing still shows its id, but a missing art shows just "missing".
  const Case cases[] = {
      {media_clip("abcdef", 0, 1, "s"), &plain, "Clip abcd"},
      {media_clip("ab", 0, 1, "s"), &plain, "Clip ab"},
      {linked, &plain, "\xE2\x9B\x93 Clip abcd"},
      {linked, &locked, "[L] \xE2\x9B\x93 Clip abcd"},
      {gen(core::TitleContent{title, core::time_from_secs(1)}), &locked, "[L] Title: Intro"},
      {gen(core::ArtContent{core::ArtRef{"art-unknown"}, core::time_from_secs(1)}), &plain, "Art: missing"},
      {gen(core::ArtContent{core::ArtRef{"art-speech-bubble-v4zn"}, core::time_from_secs(1)}), &locked,
       "[L] Art: Speech bubble"},
      {gen(core::StillContent{core::StillRef{"img1"}, core::time_from_secs(1)}), &plain, "Image: sunset.png"},
      {gen(core::StillContent{core::StillRef{"gone"}, core::time_from_secs(1)}), &locked, "[L] Image: gone (missing)"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_label(c.clip, *c.track, bin), c.text);
}

TEST(TimelineWidget, LinkSignIsDrawnAndKeyframesGetADiamond) {
  TimelineViewState view;
  core::Clip linked = media_clip("abcdef", 0, 3, "s");
  linked.link_id = "l1";
  linked.gain = core::Animatable<float>::keyframed({core::Keyframe<float>{Time::ZERO, 1.0f}});
  TimelineInput input{.project = project_with({track("v1", core::TrackKind::Video, {linked})}), .view = &view};
  const DrawnTimeline f = draw(input);
  ASSERT_NE(find_text(f.painter, "Clip abcd"), nullptr);
  // clip_label() puts the link sign in the text, but the widget must draw it by other means, so no
  // drawn text may contain it.
  for (const RecordedShape* s : texts(f.painter)) EXPECT_EQ(s->text.find("\xE2\x9B\x93"), std::string::npos);
  int diamonds = 0;
  for (const RecordedShape& s : f.painter.shapes()) {
    if (s.kind == ShapeKind::FillConvex && s.colour == rgb(255, 214, 90)) {
      ++diamonds;
      // lx = vx0 + zw + 4 = 140 + 6 + 4
      EXPECT_EQ(s.points[0].x, 150 + 4.5f);
      // The clip's body starts at 32 + 4 = 36, and the diamond's first point lies 8 px below that.
      EXPECT_EQ(s.points[0].y, 36 + 8);
    }
  }
  EXPECT_EQ(diamonds, 1);
  // The label moved 13 px right of the diamond, past the drawn link sign.
  EXPECT_GT(find_text(f.painter, "Clip abcd")->points[0].x, 150 + 13);
}

TEST(TimelineWidget, Overlays) {
  TimelineViewState view;
  view.scroll_x = -100;  // time 0 is 100 px right of lanes_left
  core::Project p = project_with({track("v1", core::TrackKind::Video, {media_clip("c", 0, 10, "s")})});
  p.sequences[0].markers.push_back(core::Marker{"m1", core::time_from_secs(2), "Chorus"});
  TimelineInput input{.in_point = core::time_from_secs(1),
                      .out_point = core::time_from_secs(3),
                      .project = p,
                      .view = &view,
                      .silence_ranges = {core::TimeRange::create(core::time_from_secs(4), core::time_from_secs(1))},
                      .playhead = core::time_from_secs(0.5)};
  const DrawnTimeline f = draw(input);
  const auto fill_at = [&](ImU32 colour, ImVec2 a, ImVec2 b) {
    for (const RecordedShape& s : f.painter.shapes()) {
      if (s.kind == ShapeKind::FillRect && s.colour == colour && s.points[0].x == a.x && s.points[0].y == a.y &&
          s.points[1].x == b.x && s.points[1].y == b.y)
        return true;
    }
    return false;
  };
  // This is the shade over the time before zero, from the lanes' left edge at 140 to time 0 at
  // 240, over the full height of the lanes.
  EXPECT_TRUE(fill_at(rgb(0, 0, 0, 150), {140, 32}, {240, 400}));
  // The silence runs from 4 s to 5 s, which is 240 + 400 = 640 to 740.
  EXPECT_TRUE(fill_at(rgb(200, 60, 60, 48), {640, 32}, {740, 400}));
  // In at 1 s and Out at 3 s give 340 to 540, and this band stays within the 32 px of the ruler.
  EXPECT_TRUE(fill_at(rgb(90, 170, 230, 90), {340, 0}, {540, 32}));
  // The playhead at 0.5 s lies at 290, and its handle reaches 6 px to either side.
  EXPECT_TRUE(fill_at(rgb(255, 65, 65), {284, 3}, {296, 29}));
  const RecordedShape* marker = find_text(f.painter, "Chorus");
  ASSERT_NE(marker, nullptr);
  // The marker at 2 s lies at 440, and its name begins 3 px to the right.
  EXPECT_EQ(marker->points[0].x, 443);
  // Under the ruler's time labels (11 points from top + 4), above the lanes.
  const RecordedShape* label = find_text(f.painter, "0:02");
  ASSERT_NE(label, nullptr);
  EXPECT_GE(marker->points[0].y, label->points[0].y + 11.0f);
  EXPECT_LE(marker->points[0].y + 10.0f, 32.0f);

  // In after Out: both lines, no shading.
  input.in_point.swap(input.out_point);
  const DrawnTimeline g = draw(input);
  EXPECT_EQ(find_fill(g.painter, rgb(90, 170, 230, 90)), nullptr);
  int mark_lines = 0;
  for (const RecordedShape& s : g.painter.shapes()) {
    // The two marks have different colours, and each match adds one to the count.
    mark_lines += s.kind == ShapeKind::Line && (s.colour == rgb(120, 200, 255) || s.colour == rgb(255, 190, 120));
  }
  EXPECT_EQ(mark_lines, 2);
}

TEST(TimelineWidget, NoSequenceStillDrawsRulerAndPlayhead) {
  TimelineViewState view;
  // Index 7 lies past the new project's sequences, so the widget has none to show, yet the ruler
  // and the playhead do not depend on one.
  TimelineInput input{
      .project = core::Project::create(), .view = &view, .playhead = core::time_from_secs(1), .sequence_index = 7};
  const DrawnTimeline f = draw(input);
  EXPECT_NE(find_text(f.painter, "0:00"), nullptr);
  EXPECT_NE(find_fill(f.painter, rgb(255, 65, 65)), nullptr);
  EXPECT_TRUE(f.hits.clips.empty());
}

TEST(TimelineWidget, HeaderButtonsEmitTheirEvents) {
  TimelineViewState view;
  TimelineInput input{.project = project_with({track("a1", core::TrackKind::Audio)}), .view = &view};
  testing::Harness h(testing::HarnessOptions{ImVec2(820, 420)});
  std::vector<TimelineEvent> events;
  // draw() builds a new harness for a single frame, but a click needs several frames on the same
  // toolkit state, so this test keeps its own harness.
  h.set_ui([&] {
    RecordingPainter p;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ImGui::BeginChild("timeline_host", ImVec2(800, 400), false, ImGuiWindowFlags_NoScrollbar);
    const TimelineOutput out = timeline_view_ui(input, p);
    // The output is returned anew by each frame, so the events are gathered here over all of them.
    events.insert(events.end(), out.events.begin(), out.events.end());
    ImGui::EndChild();
    ImGui::PopStyleVar();
  });
  // Buttons at (8 + 23 j, 32 + 36), 20 x 18.
  for (const float x : {18.0f, 41.0f, 64.0f}) {
    // The pointer aims at the button centres: 8 + 10 = 18 and then 23 px further each time, at a
    // height of 32 + 36 + 9 = 77.
    h.move_to(ImVec2(x, 77));
    h.frames(2);
    ImGui::GetIO().MouseDown[0] = true;
    h.frames(2);
    ImGui::GetIO().MouseDown[0] = false;
    h.frames(2);
  }
  // The whole list is compared, so a button held for two frames must still send its event once.
  EXPECT_EQ(events, (std::vector<TimelineEvent>{timeline_event::ToggleMute{"a1"}, timeline_event::ToggleSolo{"a1"},
                                                timeline_event::ToggleLock{"a1"}}));
}

}  // namespace
}  // namespace quarn::ui
