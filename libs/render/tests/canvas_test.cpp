// The preview canvas geometry: fitting and zooming the frame, fitted clip
// rectangles, the hit test against the drawn outline, selection and handles.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <quarn/render/canvas/preview_canvas.hpp>

namespace quarn::render {
namespace {

using core::Time;

// Builds a sequence holding just the given lanes. Tracks are named v0, v1 and so on by index, and
// anything that create put there is removed first.
core::Sequence sequence_of(std::uint32_t w, std::uint32_t h, std::vector<std::vector<core::Clip>> tracks) {
  core::RenderTarget target;
  target.resolution = {w, h};
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", target);
  seq.tracks.clear();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    core::Track t = core::Track::create("v" + std::to_string(i), core::TrackKind::Video);
    t.clips = core::CowVec<core::Clip>(std::move(tracks[i]));
    seq.tracks.push_back(std::move(t));
  }
  return seq;
}

// Clips made here all cover time 1 unless a test moves timeline_start, so they compete for the
// same canvas point.
core::Clip clip(std::string id, std::string media = "m") {
  return core::Clip::create(std::move(id), std::move(media), Time::ZERO, Time::create(10, 1), Time::ZERO);
}

// The three shapes are 16:9, 4:3 and 21:9. A media name that isn't listed stands for a clip of
// unknown size.
const SourceFrameSizes kSizes{{"m", {1920, 1080}}, {"old", {640, 480}}, {"cine", {2520, 1080}}};

// A square picture in the 200 x 100 view is limited by height and centred, hence 50 to 150. The
// last pan limit is half of what sticks out: (800 - 200) / 2 = 300.
TEST(CanvasView, ImageRectFitsZoomsAndPans) {
  PreviewCanvas canvas;
  const CanvasBox view{0, 0, 200, 100};
  const CanvasBox zero = image_rect(canvas, view, 0, 0);  // 0x0 counts as 1x1
  EXPECT_EQ((std::array{zero.left, zero.top, zero.right, zero.bottom}), (std::array{50.f, 0.f, 150.f, 100.f}));
  const CanvasBox wide = image_rect(canvas, view, 1920, 1080);
  EXPECT_FLOAT_EQ(wide.bottom - wide.top, 100.0f);
  EXPECT_FLOAT_EQ(wide.right - wide.left, 178.0f) << "177.78 rounded";

  // A small picture can move at most half the view from the centre.
  canvas.pan = {500, -500};
  // image_rect also writes the limited pan back into the canvas. The picture's centre then lies at
  // 100 + 100 = 200, the right edge of the view.
  const CanvasBox held = image_rect(canvas, view, 1920, 1080);
  EXPECT_EQ(canvas.pan, (Point2{100, -50}));
  EXPECT_FLOAT_EQ((held.left + held.right) / 2, 200.0f);
  // Past twice the view, until an edge meets the view's edge.
  EXPECT_EQ(PreviewCanvas::clamp_pan({1000, 0}, view, {800, 100}), (Point2{300, 0}));
  // A NaN zoom must count as 1, so the picture again fills the view's height of 100.
  canvas.zoom = NAN;
  EXPECT_FLOAT_EQ(image_rect(canvas, view, 1920, 1080).bottom - image_rect(canvas, view, 1920, 1080).top, 100.0f);
}

TEST(CanvasView, ZoomStaysInItsLimitsAndKeepsTheAnchor) {
  const CanvasBox view{10, 20, 810, 470};
  struct Case {
    float start, factor, end;
  };
  // Zoom is held between 0.1 and 8: 4 x 4 would be 16 and ends at 8, while 0.1 x 0.5 stays at 0.1.
  // A NaN factor leaves the zoom alone.
  for (const Case& c : {Case{8, 2, 8}, Case{0.1f, 0.5f, 0.1f}, Case{1, 1.5f, 1.5f}, Case{4, 4, 8}, Case{1, NAN, 1}}) {
    PreviewCanvas canvas;
    canvas.zoom = c.start;
    canvas.fit_zoom(c.factor, std::nullopt, view, 1920, 1080);
    EXPECT_FLOAT_EQ(canvas.zoom, c.end) << c.start << " x " << c.factor;
  }
  // The fixed seed makes each run try the same values, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> along(0.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    PreviewCanvas canvas;
    canvas.zoom = 1 + 3 * along(rng);
    canvas.pan = {200 * along(rng) - 100, 100 * along(rng) - 50};
    const CanvasBox before = image_rect(canvas, view, 1920, 1080);
    const Point2 anchor{before.left + along(rng) * (before.right - before.left),
                        before.top + along(rng) * (before.bottom - before.top)};
    // The anchor is remembered as a fraction of the picture, which can be compared across zooms.
    // The tolerance of one pixel below leaves room for rounded picture sizes.
    const float fx = (anchor[0] - before.left) / (before.right - before.left);
    const float fy = (anchor[1] - before.top) / (before.bottom - before.top);
    canvas.fit_zoom(1.25f, anchor, view, 1920, 1080);
    const CanvasBox after = image_rect(canvas, view, 1920, 1080);
    const Point2 size = after.size();
    // Unless the pan limit held it, the same picture point stays under the anchor.
    const Point2 limited = PreviewCanvas::clamp_pan(canvas.pan, view, size);
    if (limited != canvas.pan) continue;
    EXPECT_NEAR(after.left + fx * size[0], anchor[0], 1.0f);
    EXPECT_NEAR(after.top + fy * size[1], anchor[1], 1.0f);
  }
}

TEST(CanvasClips, FittedRectangles) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::string media;
    FrameRect want;
  };
  // A clip that is wider than the frame keeps width 1 and gets the ratio of the aspects as its
  // height; a narrower one does the reverse. For 4:3 in 16:9 the width is (4/3) / (16/9) = 0.75,
  // leaving 0.125 on each side.
  const Case cases[] = {
      {"0x0 sequence", 0, 0, "m", {0, 0, 1, 1}},
      {"unknown size is 16:9", 1920, 1080, "nobody", {0, 0, 1, 1}},
      {"4:3 in 16:9", 1920, 1080, "old", {0.125f, 0, 0.75f, 1}},
      {"21:9 in 16:9", 1920, 1080, "cine", {0, (1 - (16.f / 9) / (7.f / 3)) / 2, 1, (16.f / 9) / (7.f / 3)}},
      {"16:9 in 9:16", 1080, 1920, "m", {0, (1 - (9.f / 16) / (16.f / 9)) / 2, 1, (9.f / 16) / (16.f / 9)}},
  };
  for (const Case& c : cases) {
    const core::Sequence seq = sequence_of(c.w, c.h, {{clip("c1", c.media)}});
    // Media clips are fitted from the size table alone, so the bin and the text renderer may be
    // null here.
    const CanvasScene scene{&seq, nullptr, &kSizes, nullptr};
    const FrameRect r = clip_canvas_rect(scene, seq.tracks[0].clips[0]);
    EXPECT_NEAR(r.x, c.want.x, 1e-6) << c.name;
    EXPECT_NEAR(r.y, c.want.y, 1e-6) << c.name;
    EXPECT_NEAR(r.w, c.want.w, 1e-6) << c.name;
    EXPECT_NEAR(r.h, c.want.h, 1e-6) << c.name;
  }
  // Overlays that cannot be prepared take the whole frame.
  core::MediaBin bin;
  TextRenderer text;
  const core::Sequence seq = sequence_of(1920, 1080, {});
  const core::Clip gone =
      core::Clip::generated("g", core::ArtContent{{"art-gone-0000"}, Time::create(5, 1)}, Time::ZERO);
  EXPECT_EQ(clip_canvas_rect({&seq, &bin, &kSizes, &text}, gone), (FrameRect{0, 0, 1, 1}));
  // The 256-pixel star, centred at its logical size.
  const core::Clip art =
      core::Clip::generated("a", core::ArtContent{{"art-star-p3jd"}, Time::create(5, 1)}, Time::ZERO);
  // Generated art keeps its pixel size and isn't fitted to the frame: 256 of 1920 pixels is about
  // 0.133 of the width, starting at about 0.433.
  const FrameRect star = clip_canvas_rect({&seq, &bin, &kSizes, &text}, art);
  EXPECT_FLOAT_EQ(star.w, 256.0f / 1920.0f);
  EXPECT_FLOAT_EQ(star.h, 256.0f / 1080.0f);
  EXPECT_FLOAT_EQ(star.x, 0.5f - 128.0f / 1920.0f);
  // A still's rectangle from its probed size alone: its file is never read for it.
  core::MediaItem picture;
  // The path doesn't exist, so an attempt to read the file could not supply the size expected
  // below.
  picture.id = "huge";
  picture.file_path = "/nonexistent/huge.png";
  picture.kind = core::MediaKind::Still;
  bin.insert(picture);
  const SourceFrameSizes probed{{"huge", {11000, 5500}}};
  const core::Clip still =
      core::Clip::generated("s", core::StillContent{{"huge", core::Anchor::TopLeft}, Time::create(5, 1)}, Time::ZERO);
  // A top-left anchor puts that corner at the frame's centre, hence 0.5, 0.5. The size isn't
  // reduced to fit: 11000 / 1920 is about 5.73 frame widths.
  const FrameRect placed = clip_canvas_rect({&seq, &bin, &probed, &text}, still);
  EXPECT_EQ(placed, (FrameRect{0.5f, 0.5f, 11000.0f / 1920.0f, 5500.0f / 1080.0f}));
  EXPECT_EQ(clip_canvas_rect({&seq, &bin, &kSizes, &text}, still), (FrameRect{0, 0, 1, 1})) << "unprobed, unreadable";
}

// Whether p lies inside the convex polygon, by the sign of every edge's cross product.
bool inside_polygon(const std::array<Point2, 4>& q, Point2 p, float margin) {
  // Holds the side on which the point lay for the first edge. The later edges only have to agree
  // with it, so both winding orders work.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const Point2 a = q[i], b = q[(i + 1) % 4];
    const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
    // Dividing by the edge's length turns the cross product into a signed distance, which puts the
    // margin in canvas units.
    const float cross = ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / len;
    // A negative margin never matches here, which leaves the plain sign test.
    if (std::fabs(cross) < margin) return false;  // too close to an edge to call
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// Compares two separate answers, the polygon from clip_outline and the result of
// clip_at_canvas_point, on 400 random clips with 20 points each.
TEST(CanvasClips, HitTestAgreesWithTheDrawnOutline) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const CanvasBox image{40, 30, 680, 390};
  int hits = 0, near_edges = 0;
  for (int i = 0; i < 400; ++i) {
    core::Clip c = clip("c1");
    core::Transform tr;
    tr.position = {u(rng) - 0.5f, u(rng) - 0.5f};
    tr.scale = {0.2f + 1.3f * u(rng), 0.2f + 1.3f * u(rng)};
    // Every fifth clip is unrotated; the rest turn by up to a full circle either way.
    tr.rotation = i % 5 == 0 ? 0.0f : 720 * u(rng) - 360;
    c.transform = core::Animatable<core::Transform>::constant(tr);
    // The crop may run past the picture's right edge, for example from 0.3 with a width of 1, but
    // never past its bottom, as 0.3 + 0.7 is 1.
    c.crop = core::Animatable<core::Rect>::constant({0.3f * u(rng), 0.3f * u(rng), 0.3f + 0.7f * u(rng), 0.7f});
    const core::Sequence seq = sequence_of(1920, 1080, {{c}});
    const CanvasScene scene{&seq, nullptr, &kSizes, nullptr};
    // The outline is taken at time 0 and the hit test runs at time 1. They can be compared only
    // because transform and crop are constant.
    const ClipOutline outline = clip_outline(scene, seq.tracks[0].clips[0], image, Time::ZERO);
    for (int k = 0; k < 20; ++k) {
      const Point2 p{image.left - 100 + 840 * u(rng), image.top - 100 + 560 * u(rng)};
      const bool in = inside_polygon(outline.corners, p, 0.01f);
      // A point inside the polygon but within 0.01 of an edge is neither in nor out, and is only
      // counted.
      const bool out = !in && !inside_polygon(outline.corners, p, -0.01f);
      const bool hit = clip_at_canvas_point(scene, p, image, Time::create(1, 1)).has_value();
      if (in) {
        ++hits;
        EXPECT_TRUE(hit) << "rotation " << tr.rotation;
      } else if (out) {
        // Outside by the margin on some edge: agree only when it is outside for sure.
        bool certainly_out = true;
        // The point is nudged by 0.02 in four directions. If any of them lands inside, it lies too
        // close to the outline to demand a miss.
        for (const Point2 d : {Point2{0.02f, 0}, Point2{-0.02f, 0}, Point2{0, 0.02f}, Point2{0, -0.02f}})
          certainly_out &= !inside_polygon(outline.corners, {p[0] + d[0], p[1] + d[1]}, -0.05f);
        if (certainly_out) EXPECT_FALSE(hit) << "rotation " << tr.rotation;
      } else {
        ++near_edges;
      }
    }
  }
  // Guards against a run that passes because hardly any point fell inside an outline.
  EXPECT_GT(hits, 500);
}

TEST(CanvasClips, LanesOpacityCropAndScale) {
  const CanvasBox image{0, 0, 1600, 900};
  core::Clip top = clip("top"), under = clip("under");
  const core::Sequence seq = sequence_of(1920, 1080, {{top}, {under}});
  const CanvasScene scene{&seq, nullptr, &kSizes, nullptr};
  // Both clips fill the canvas, so only the lane order decides: the first track is on top.
  EXPECT_EQ(clip_at_canvas_point(scene, {800, 450}, image, Time::create(1, 1)), (CanvasHit{"top", 0}));

  core::Transform invisible;
  invisible.opacity = 0;
  core::Transform flat;
  flat.scale = {0, 1};
  core::Transform nan_opacity;
  nan_opacity.opacity = NAN;
  struct Case {
    const char* name;
    core::Transform tr;
    core::Rect crop;
    bool hit;
  };
  // Clips that can't be seen must let the click through. NaN is the exception, as it isn't equal
  // to 0 and the clip stays clickable.
  const Case cases[] = {{"opacity 0", invisible, {}, false},
                        {"zero scale", flat, {}, false},
                        {"zero crop width", {}, {0.2f, 0, 0, 1}, false},
                        {"NaN opacity is not skipped", nan_opacity, {}, true}};
  for (const Case& c : cases) {
    core::Clip only = clip("only");
    only.transform = core::Animatable<core::Transform>::constant(c.tr);
    only.crop = core::Animatable<core::Rect>::constant(c.crop);
    const core::Sequence s = sequence_of(1920, 1080, {{only}});
    EXPECT_EQ(clip_at_canvas_point({&s, nullptr, &kSizes, nullptr}, {800, 450}, image, Time::create(1, 1)).has_value(),
              c.hit)
        << c.name;
  }

  // Just outside an unrotated rectangle but inside its turned outline.
  core::Clip small = clip("small");
  core::Transform half;
  half.scale = {0.5f, 0.5f};
  small.transform = core::Animatable<core::Transform>::constant(half);
  // Seen from the centre (800, 450) the point is 420 to the right, beyond the half width of 400.
  // Turned by 30 degrees it lies at about 364 across and 210 down in the clip's own axes, within
  // the half sizes of 400 and 225, so only the rotated outline contains it.
  const Point2 beside{1220, 450};  // the half-size picture spans 400..1200
  const core::Sequence plain = sequence_of(1920, 1080, {{small}});
  EXPECT_FALSE(clip_at_canvas_point({&plain, nullptr, &kSizes, nullptr}, beside, image, Time::ZERO));
  half.rotation = 30;
  small.transform = core::Animatable<core::Transform>::constant(half);
  const core::Sequence turned = sequence_of(1920, 1080, {{small}});
  EXPECT_TRUE(clip_at_canvas_point({&turned, nullptr, &kSizes, nullptr}, beside, image, Time::ZERO));
}

TEST(CanvasClips, ClickSelection) {
  // Clips a and b share a link across two tracks. Clip c starts at 20, so clicks at time 1 can't
  // reach it and it is selected by id instead.
  core::Clip a = clip("a"), b = clip("b"), c = clip("c");
  a.link_id = "L";
  b.link_id = "L";
  c.timeline_start = Time::create(20, 1);
  const core::Sequence seq = sequence_of(1920, 1080, {{a, c}, {b}});
  const CanvasScene scene{&seq, nullptr, &kSizes, nullptr};
  const CanvasBox image{0, 0, 160, 90};
  std::set<std::string> sel{"zzz"};
  std::optional<std::string> track;

  // A plain click replaces the old selection, so zzz goes, and takes in the linked clip along with
  // the one hit.
  EXPECT_TRUE(hit_test_canvas(scene, sel, track, {80, 45}, image, Time::create(1, 1), false, false));
  EXPECT_EQ(sel, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(track, "v0");
  EXPECT_TRUE(hit_test_canvas(scene, sel, track, {80, 45}, image, Time::create(1, 1), false, true));
  EXPECT_EQ(sel, (std::set<std::string>{"a"})) << "Alt picks the clip alone";
  select_clip_group(&seq, sel, track, "c", "v0", true, false);
  EXPECT_EQ(sel, (std::set<std::string>{"a", "c"}));
  // Clip a is already selected, so the additive click removes its group. Clip b isn't selected at
  // this point, which must not bring it in.
  select_clip_group(&seq, sel, track, "a", std::nullopt, true, false);
  EXPECT_EQ(sel, (std::set<std::string>{"c"})) << "a second additive click drops the whole group";
  // x = 500 lies outside the image, which ends at 160, so no clip can be hit.
  EXPECT_FALSE(hit_test_canvas(scene, sel, track, {500, 45}, image, Time::create(1, 1), true, false));
  EXPECT_EQ(sel, (std::set<std::string>{"c"})) << "additive click on empty canvas keeps it";
  EXPECT_FALSE(hit_test_canvas(scene, sel, track, {500, 45}, image, Time::create(1, 1), false, false));
  EXPECT_TRUE(sel.empty());
}

TEST(CanvasHandles, CornersBeforeEdgesBeforeBody) {
  // The rectangle spans 100 to 300 by 100 to 200. The point (105, 105) is also near two edges and
  // inside the body, so it shows that corners are tried first.
  const CanvasBox r{100, 100, 300, 200};
  struct Case {
    Point2 p;
    CanvasHandle want;
  };
  // Handles reach outside the rectangle as well: 8 units away still hits (92 on the left), while 9
  // above the top (91) misses.
  const Case cases[] = {
      {{105, 105}, CanvasHandle::TopLeftCorner}, {{92, 208}, CanvasHandle::BottomLeftCorner},
      {{308, 92}, CanvasHandle::TopRightCorner}, {{295, 195}, CanvasHandle::BottomRightCorner},
      {{100, 150}, CanvasHandle::LeftEdge},      {{306, 150}, CanvasHandle::RightEdge},
      {{200, 94}, CanvasHandle::TopEdge},        {{200, 207}, CanvasHandle::BottomEdge},
      {{200, 150}, CanvasHandle::Body},          {{92, 150}, CanvasHandle::LeftEdge},
      {{89, 150}, CanvasHandle::None},           {{100, 220}, CanvasHandle::None},
      {{200, 91}, CanvasHandle::None},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas_handle_at(c.p, r), c.want) << c.p[0] << "," << c.p[1];
}

}  // namespace
}  // namespace quarn::render
