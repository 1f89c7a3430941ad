/*
 * Draws the lanes of a sequence with their headers and the clips in view, and records where each
 * was drawn. paint_lanes works out solo state and the time span in view, then goes down the
 * tracks; narrow unselected clips are gathered into a NarrowRun and the others go to paint_clip,
 * which layers fill, filmstrip, trim zones, waveform, label and bands in that order. Hit records
 * use the same rectangles as the drawing. A header button changes no track itself: its click is
 * appended to the events for the caller to apply.
 */
#include "lanes.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "band_paint.hpp"
#include "colours.hpp"
#include "detail_level.hpp"
#include "quarn/assets/art_catalogue.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/icons/icons.hpp"
#include "quarn/ui/timeline/waveform_paint.hpp"
#include "text.hpp"

namespace quarn::ui {

using timeline_colour::rgb;

namespace {

constexpr std::string_view kLinkSign = "\xE2\x9B\x93 ";  // U+26D3 and a space
// The drawn sign is 10 pixels wide, which leaves 2 before the text that follows.
constexpr float kLinkGlyphWidth = 12.0f;

struct ButtonState {
  bool hovered = false;
  bool pressed = false;  // held down
  bool clicked = false;
};

// An interactive area sensing clicks, its id made from the salt and the track id.
ButtonState header_button(std::string_view salt, std::string_view track_id, PaintRect r) {
  // The label "##button" is the same for each button, so the salt and the track id on the ID stack
  // are what tell them apart; without them ImGui would mix up their clicks.
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(track_id.data(), track_id.data() + track_id.size());
  // InvisibleButton places itself at the cursor, so the cursor goes to the rectangle first.
  ImGui::SetCursorScreenPos(r.min);
  ButtonState s;
  s.clicked = ImGui::InvisibleButton("##button", ImVec2(r.max.x - r.min.x, r.max.y - r.min.y));
  // These two queries refer to the last item submitted, so they must follow the button directly.
  s.hovered = ImGui::IsItemHovered();
  s.pressed = ImGui::IsItemActive();
  ImGui::PopID();
  ImGui::PopID();
  return s;
}

// An animation that is keyframed but holds an empty list counts as having no keys.
template <class T>
bool has_keys(const core::Animatable<T>& a) {
  return a.is_keyframed() && a.keyframes() != nullptr && !a.keyframes()->empty();
}

// Effect parameters count as well, so the diamond beside the label can stand for keys that no band
// or marker shows.
bool has_keyframes(const core::Clip& c) {
  if (has_keys(c.gain) || has_keys(c.crop) || has_keys(c.transform)) return true;
  for (const core::Effect& e : c.effects) {
    for (const auto& [name, p] : e.params) {
      if (has_keys(p)) return true;
    }
  }
  return false;
}

// One header button as data: `on` picks the tip and the colours, and `event` is what a click
// sends. The texts are views, so they must outlive the button; paint_header passes literals.
struct TrackButton {
  std::string_view salt;
  TimelineEvent event;
  bool on;
  std::string_view tip_off, tip_on;
  ImU32 on_fill, on_face;
};

// `j` is the place in paint_header's button table: 0 for mute or visibility, 1 for solo, 2 for
// lock. Reordering that table means changing this function too.
void paint_button_face(Painter& p, const core::Track& track, int j, PaintRect r, bool on, ImU32 face,
                       ImU32 background) {
  const bool video = track.kind == core::TrackKind::Video;
  const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
  if (j == 0 && video) {
    // For video, `on` means that the track is muted, hence the hidden icon.
    paint_icon(p, r, face, background, on ? Icon::Hidden : Icon::Visible);
  } else if (j == 2) {
    paint_icon_glyph(p, c, face, background, on);
  } else {
    timeline_text(p, TextFace::Mono, c, TextAnchor::Center, j == 0 ? "M" : "S", 10.0f, face);
  }
}

void paint_header(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Sequence& seq,
                  std::size_t index, float y, std::vector<TimelineEvent>& events) {
  const core::Track& track = seq.tracks[index];
  const bool video = track.kind == core::TrackKind::Video;
  const bool active = input.selection.active_track_id && *input.selection.active_track_id == track.id;
  const float left = g.left(), th = g.track_height;
  const PaintRect head{{left, y}, {g.lanes_left, y + th}};
  p.fill_rect(head, 2.0f,
              active ? (video ? rgb(40, 46, 62) : rgb(30, 50, 46)) : (video ? rgb(32, 36, 48) : rgb(24, 40, 38)));
  if (active) {
    p.stroke_rect(head, 2.0f, 1.5f, rgb(100, 180, 255));
  } else {
    p.stroke_rect(head, 2.0f, 1.0f, video ? rgb(46, 52, 70) : rgb(34, 56, 52));
  }
  p.fill_rect({{left, y}, {left + 4.0f, y + th}}, 1.0f,
              active ? rgb(120, 190, 255) : (video ? rgb(65, 130, 225) : rgb(45, 165, 125)));

  // A lane under 50 pixels has room for one row only: the name is dropped and the buttons move up
  // beside the badge, starting at 36, past its right edge at 32.
  const bool compact = th < 50.0f;
  const float ry = compact ? y + (th - 18.0f) * 0.5f : y + 8.0f;
  const float by = compact ? ry : y + 36.0f;
  const float bx = compact ? left + 36.0f : left + 8.0f;
  if (!compact) {
    timeline_text(p, TextFace::Proportional, {left + 36.0f, y + 17.0f}, TextAnchor::LeftCenter,
                  core::track_label(seq, index), 12.0f, video ? rgb(220, 230, 245) : rgb(210, 245, 230));
  }

  // Badges number each kind on its own. In the order video, audio, video, audio, the track at
  // index 2 has one video track before it and is labelled V2.
  std::size_t same_kind_before = 0;
  for (std::size_t k = 0; k < index; ++k) same_kind_before += seq.tracks[k].kind == track.kind ? 1 : 0;
  p.fill_rect({{left + 8.0f, ry}, {left + 32.0f, ry + 18.0f}}, 3.0f, video ? rgb(45, 80, 140) : rgb(32, 100, 80));
  timeline_text(p, TextFace::Mono, {left + 20.0f, ry + 9.0f}, TextAnchor::Center,
                fmt::format("{}{}", video ? 'V' : 'A', same_kind_before + 1), 10.0f, rgb(255, 255, 255));

  const TrackButton buttons[3] = {
      video ? TrackButton{"track_visibility", timeline_event::ToggleMute{track.id}, track.muted, "Hide video track",
                          "Show video track", rgb(190, 60, 50), rgb(255, 255, 255)}
            : TrackButton{"track_mute", timeline_event::ToggleMute{track.id}, track.muted, "Mute audio track",
                          "Track is muted (click to unmute)", rgb(190, 60, 50), rgb(255, 255, 255)},
      video ? TrackButton{"track_solo", timeline_event::ToggleSolo{track.id}, track.solo,
                          "Solo video track (isolates video)", "Solo active (click to unsolo video track)",
                          rgb(210, 165, 40), rgb(20, 20, 20)}
            : TrackButton{"track_solo", timeline_event::ToggleSolo{track.id}, track.solo,
                          "Solo audio track (isolates audio)", "Solo active (click to unsolo audio track)",
                          rgb(210, 165, 40), rgb(20, 20, 20)},
      TrackButton{"track_lock", timeline_event::ToggleLock{track.id}, track.locked, "Lock track: refuses every edit",
                  "Unlock track", rgb(200, 110, 30), rgb(255, 255, 255)},
  };
  for (int j = 0; j < 3; ++j) {
    const TrackButton& b = buttons[j];
    // A step of 23 is a 20-pixel button and a 3-pixel gap.
    const PaintRect r{{bx + 23.0f * float(j), by}, {bx + 23.0f * float(j) + 20.0f, by + 18.0f}};
    // Submitted before the face is painted, so the colours follow this frame's hover and press.
    const ButtonState s = header_button(b.salt, track.id, r);
    // An active button keeps its own colours; hover and press shades are for inactive ones.
    if (b.on) {
      p.fill_rect(r, 2.0f, b.on_fill);
      paint_button_face(p, track, j, r, true, b.on_face, b.on_fill);
    } else {
      const ImU32 fill = s.pressed ? rgb(64, 68, 80) : s.hovered ? rgb(52, 56, 66) : rgb(38, 40, 48);
      const ImU32 outline = s.pressed ? rgb(90, 95, 110) : s.hovered ? rgb(78, 82, 96) : rgb(55, 58, 68);
      const ImU32 face = s.pressed ? rgb(210, 215, 225) : s.hovered ? rgb(200, 205, 215) : rgb(150, 155, 165);
      p.fill_rect(r, 2.0f, fill);
      p.stroke_rect(r, 2.0f, 1.0f, outline);
      paint_button_face(p, track, j, r, false, face, fill);
    }
    if (s.hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      const std::string_view tip = b.on ? b.tip_on : b.tip_off;
      // A string_view need not end in a zero byte, so the length is passed along, and the tip is
      // never taken as a format string.
      ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
    }
    if (s.clicked) events.push_back(b.event);
  }

  if (!video && !compact) {
    // Three steps of 23 make 69, plus 4 pixels of air. The gain box is 34 wide and is left out
    // unless 36 fit before the lanes begin.
    const float x = bx + 73.0f;
    if (x + 36.0f <= g.lanes_left) {
      p.fill_rect({{x, by}, {x + 34.0f, by + 18.0f}}, 2.0f, rgb(30, 48, 44));
      timeline_text(p, TextFace::Mono, {x + 17.0f, by + 9.0f}, TextAnchor::Center, fmt::format("{:.1f}x", track.gain),
                    9.0f, rgb(160, 220, 195));
    }
  }
}

// The chain sign: two small links, the left one raised, overlapping in the middle.
void paint_link_glyph(Painter& p, ImVec2 at, ImU32 colour) {
  p.stroke_rect({{at.x, at.y + 3.0f}, {at.x + 6.5f, at.y + 9.0f}}, 2.5f, 1.3f, colour);
  p.stroke_rect({{at.x + 3.5f, at.y + 6.0f}, {at.x + 10.0f, at.y + 12.0f}}, 2.5f, 1.3f, colour);
}

// Tiles at the strip's aspect across the clip, anchored at its start so that they
// stay put while the view scrolls; each shows the source time at its left edge. A
// strip of a single image (a still) has only the first tile: repeated, it would read
// as a video of that picture.
void paint_filmstrip(Painter& p, const TimelineInput& input, const core::Clip& clip, float x0, float w,
                     PaintRect body) {
  std::string source;
  core::Time src_in, src_out;
  if (const core::MediaContent* media = clip.media()) {
    source = media->source_id;
    src_in = media->src_in;
    src_out = media->src_out;
  } else if (const auto* still = std::get_if<core::StillContent>(&clip.content)) {
    // A still has no source range, so the two times keep their defaults and the tile shows the
    // strip's frame for that time.
    source = still->still.source_id;
  } else {
    return;
  }
  // Dereferenced without a test: paint_clip calls this only when the pointer is set.
  FilmstripTextures& cache = *input.filmstrips;
  const ingest::ThumbStrip* strip = cache.strip(source);
  if (strip == nullptr) return;
  const float inset = 1.0f;
  const float top = body.min.y + inset, bottom = body.max.y - inset;
  const float th = bottom - top;
  if (th < 4.0f || w <= 0.0f) return;
  const float tw = th * static_cast<float>(strip->width()) / static_cast<float>(strip->height());
  // Tiles under a pixel wide would make the loop below very long, and at zero width it would not
  // advance.
  if (tw < 1.0f) return;
  cache.begin_pass();
  const double span = (src_out - src_in).as_secs_f64();
  p.push_clip({{body.min.x + inset, top}, {body.max.x - inset, bottom}});
  // Skips whole tiles hidden on the left. With x0 -250, the body starting at 100 and tiles of 80,
  // four are skipped and the first begins at 70; the push_clip above cuts off its hidden part.
  const float first = x0 + std::floor(std::max(0.0f, body.min.x - x0) / tw) * tw;
  const float end = strip->count() == 1 ? std::min(body.max.x, x0 + tw) : body.max.x;
  for (float x = first; x < end; x += tw) {
    // The place along the whole clip is mapped to the source range, so a clip at another speed
    // still fits. In a clip 400 pixels wide showing source 10 to 20 s, the tile at 100 pixels asks
    // for 12.5 s.
    const double frac = std::clamp(static_cast<double>((x - x0) / w), 0.0, 1.0);
    const core::Time t = src_in + core::time_from_secs(span * frac);
    // While a frame has no texture, the clip's fill shows through in its place.
    if (const auto texture = cache.texture(source, t)) {
      p.image(*texture, {{x, top}, {x + tw, bottom}}, {0.0f, 0.0f}, {1.0f, 1.0f}, rgb(255, 255, 255));
    }
  }
  p.pop_clip();
}

void paint_clip(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Track& track,
                std::size_t lane, const core::Clip& clip, float y, bool dimmed, std::optional<ImVec2> hover,
                TimelineHits& hits) {
  const bool video = track.kind == core::TrackKind::Video;
  const float x0 = g.x_of(clip.timeline_start);
  // Most clips of a long timeline start past the view; their length is not needed.
  if (x0 > g.right()) return;
  const core::Time duration = clip.timeline_duration();
  const float w = seconds_f32(duration) * g.pixels_per_second;
  const float x1 = x0 + w;
  if (x1 < g.lanes_left || x0 > g.right()) return;
  // The visible body is the clip cut to the lanes, at least 2 pixels wide, so that a tiny clip can
  // still be seen and hit. x0 and w stay uncut, because the filmstrip, waveform and keys are
  // placed along the full clip.
  const float vx0 = std::max(x0, g.lanes_left);
  const float vx1 = vx0 + std::max(std::min(x1, g.right()) - vx0, 2.0f);
  const float ct = y + 4.0f, cb = y + g.track_height - 4.0f;
  // The rectangle is the visible part, while the times are those of the whole clip.
  hits.clips.push_back({clip.id, {{vx0, ct}, {vx1, cb}}, clip.timeline_start, clip.timeline_start + duration, lane});
  const bool selected = input.selection.clip_ids.contains(clip.id);

  ImU32 fill;
  // Generated clips have a colour of their own, which dimming does not change.
  if (clip.is_generated()) {
    fill = selected ? rgb(180, 140, 70) : rgb(120, 95, 45);
  } else if (video) {
    fill = dimmed ? (selected ? rgb(50, 75, 110) : rgb(35, 52, 78)) : (selected ? rgb(80, 130, 210) : rgb(50, 85, 145));
  } else {
    fill = dimmed ? (selected ? rgb(38, 90, 75) : rgb(26, 65, 55)) : (selected ? rgb(60, 160, 130) : rgb(40, 110, 90));
  }
  const PaintRect body{{vx0, ct}, {vx1, cb}};
  p.fill_rect(body, 4.0f, fill);
  if (selected) {
    p.stroke_rect(body, 4.0f, 2.0f, rgb(255, 255, 255));
  } else {
    p.stroke_rect(body, 4.0f, 1.0f, rgb(20, 20, 24));
  }

  if (video && input.show_filmstrips && input.filmstrips != nullptr && vx1 - vx0 >= timeline_detail::kContentsWidth)
    paint_filmstrip(p, input, clip, x0, w, body);

  // A fifth of the visible width, at most 6 pixels: 20 gives 4, and from 30 on it is 6. The grip
  // lines need a zone of 5, so a visible width of 25.
  const float zw = std::min((vx1 - vx0) * 0.2f, 6.0f);
  const ImU32 zone = rgb(255, 255, 255, 25);
  p.fill_rect({{vx0, ct}, {vx0 + zw, cb}}, 2.0f, zone);
  p.fill_rect({{vx1 - zw, ct}, {vx1, cb}}, 2.0f, zone);
  if (zw >= 5.0f && cb - ct >= 18.0f) {
    const float cy = (ct + cb) * 0.5f;
    for (float zx : {vx0 + zw * 0.5f, vx1 - zw * 0.5f}) {
      p.line({zx, cy - 7.0f}, {zx, cy + 7.0f}, 1.5f, rgb(255, 255, 255, 140));
    }
  }

  // Remembered so that the label gets a dark backing where it lies over a waveform.
  bool waveform = false;
  const core::MediaContent* media = clip.media();
  if (!video && input.show_waveforms && media != nullptr && input.waveform_peaks != nullptr) {
    const auto it = input.waveform_peaks->find(media->source_id);
    const float bl = vx0 + zw + 2.0f, br = vx1 - zw - 2.0f;
    if (it != input.waveform_peaks->end() && br - bl >= timeline_detail::kContentsWidth) {
      // Shares of the whole clip, so only the samples in view are read. With x0 at -392, w 1000
      // and bl at 108, f0 is 0.5; source 10 to 20 s at 48000 samples per second then starts at
      // sample 720000.
      const float f0 = std::clamp((bl - x0) / std::max(w, 1.0f), 0.0f, 1.0f);
      const float f1 = std::clamp((br - x0) / std::max(w, 1.0f), 0.0f, 1.0f);
      const double a = media->src_in.as_secs_f64() * input.sample_rate;
      const double b = media->src_out.as_secs_f64() * input.sample_rate;
      // Held at zero because a negative value has no defined conversion to an unsigned integer.
      const auto s0 = static_cast<std::uint64_t>(std::max(0.0, a + (b - a) * f0));
      const auto s1 = static_cast<std::uint64_t>(std::max(0.0, a + (b - a) * f1));
      // One column for each whole pixel, and at least one.
      const auto n = static_cast<std::size_t>(std::max(std::floor(br - bl), 1.0f));
      const std::vector<WaveformColumn> cols = ingest::peaks_to_columns(it->second, 0, s0, s1, n);
      const PaintRect area{{bl, ct + 4.0f}, {br, cb - 4.0f}};
      const ImU32 colour = dimmed ? rgb(100, 140, 125) : rgb(180, 240, 210);
      // Both ways draw the same columns; the flag only chooses between one mesh and separate
      // lines.
      if (input.waveform_single_shape) {
        draw_waveform_mesh(p, paint_waveform_mesh(cols, area, colour));
      } else {
        const std::vector<LineSegment> lines = paint_waveform(cols, area, colour);
        draw_waveform_lines(p, lines);
      }
      waveform = true;
    }
  }

  float lx = vx0 + zw + 4.0f;
  if (has_keyframes(clip)) {
    const ImVec2 d[4] = {
        {lx + 4.5f, ct + 8.0f}, {lx + 8.5f, ct + 12.0f}, {lx + 4.5f, ct + 16.0f}, {lx + 0.5f, ct + 12.0f}};
    p.fill_convex(d, rgb(255, 214, 90));
    const ImVec2 ring[5] = {d[0], d[1], d[2], d[3], d[0]};
    p.polyline(ring, 1.5f, rgb(20, 20, 24));
    // Moves the label past the diamond, which also counts against the room tested next.
    lx += 13.0f;
  }
  // A label with no room for a few characters would only be cut to a sliver.
  if (vx1 - lx < timeline_detail::kLabelRoom) {
    // Bands have their own size limits, so a clip too narrow for a label may still show them; this
    // early exit therefore has to paint them itself.
    paint_clip_bands(p, g, input, track, clip, {x0, w, vx0, vx1, ct, cb, zw}, hover, hits);
    return;
  }
  const std::string label = clip_label(clip, track, input.project.media_bin);
  const ImU32 text_colour = dimmed ? rgb(160, 170, 185) : rgb(240, 245, 255);
  // The link sign is in none of the UI fonts: it is drawn, the rest is text.
  const std::size_t link_at = label.find(kLinkSign);
  // Splits the label around the sign. A linked clip on a locked track has "[L] " in front of it
  // and the clip's name behind; without a sign the whole text stays in `before`.
  std::string before = label, after;
  if (link_at != std::string::npos) {
    before = label.substr(0, link_at);
    after = label.substr(link_at + kLinkSign.size());
  }
  const float before_w = timeline_text_size(TextFace::Proportional, before, 12.0f).x;
  const ImVec2 after_size = timeline_text_size(TextFace::Proportional, after, 12.0f);
  const ImVec2 before_size = timeline_text_size(TextFace::Proportional, before, 12.0f);
  if (waveform && !label.empty()) {
    // The backing covers both pieces of text and the drawn sign, but the sign's width is counted
    // only when there is one.
    const float tw = before_w + (link_at != std::string::npos ? kLinkGlyphWidth + after_size.x : 0.0f);
    const float tht = std::max({before_size.y, after_size.y, 12.0f});
    p.fill_rect({{lx - 2.0f, ct + 4.0f}, {lx + tw + 2.0f, ct + 4.0f + tht + 4.0f}}, 3.0f, rgb(8, 10, 16, 190));
  }
  // Clipped to the lanes area rather than to the clip, which keeps text off the ruler and headers
  // while a long label may run on past its clip.
  p.push_clip({{g.lanes_left, g.lanes_top}, {g.right(), g.bottom()}});
  if (!before.empty())
    timeline_text(p, TextFace::Proportional, {lx, ct + 6.0f}, TextAnchor::TopLeft, before, 12.0f, text_colour);
  if (link_at != std::string::npos) {
    paint_link_glyph(p, {lx + before_w, ct + 6.0f}, text_colour);
    timeline_text(p, TextFace::Proportional, {lx + before_w + kLinkGlyphWidth, ct + 6.0f}, TextAnchor::TopLeft, after,
                  12.0f, text_colour);
  }
  p.pop_clip();
  // Bands come last, so they lie over the label and the waveform. The box is filled by position
  // and its fields are all floats, so a swapped order would still compile.
  paint_clip_bands(p, g, input, track, clip, {x0, w, vx0, vx1, ct, cb, zw}, hover, hits);
}

// Consecutive clips too narrow to draw apart, as one plain rectangle.
struct NarrowRun {
  ImU32 fill;
  float x0 = 0.0f, x1 = 0.0f, top = 0.0f, bottom = 0.0f;
  bool open = false;

  // Does nothing when no run is open, so it can be called freely. The run must be flushed before
  // another clip is painted and once more at the end of the lane.
  void flush(Painter& p) {
    if (open) p.fill_rect({{x0, top}, {x1, bottom}}, 1.0f, fill);
    open = false;
  }
};

// True when `clip` is narrower on screen than the zoom can show apart: it joins the
// run (after drawing the run so far when there is a gap) and keeps its hit record;
// selected clips are always drawn whole, so they are never asked.
bool join_narrow_run(Painter& p, const TimelineGeometry& g, const core::Clip& clip, std::size_t lane, float y,
                     NarrowRun& run, TimelineHits& hits) {
  const float x0 = g.x_of(clip.timeline_start);
  // On false the caller goes on to paint_clip, which returns at once for such a clip.
  if (x0 > g.right()) return false;  // paint_clip leaves it out
  const core::Time duration = clip.timeline_duration();
  const float w = seconds_f32(duration) * g.pixels_per_second;
  if (w >= timeline_detail::kMergeBelow) return false;
  if (x0 + w < g.lanes_left) return true;  // left of the view: nothing to draw or hit
  const float vx0 = std::max(x0, g.lanes_left);
  // The same cut and 2-pixel minimum as in paint_clip, so a clip's hit area does not jump when the
  // zoom moves it from one path to the other.
  const float vx1 = vx0 + std::max(std::min(x0 + w, g.right()) - vx0, 2.0f);
  const float ct = y + 4.0f, cb = y + g.track_height - 4.0f;
  // Recorded for the clip itself, so merged clips can still be picked one by one.
  hits.clips.push_back({clip.id, {{vx0, ct}, {vx1, cb}}, clip.timeline_start, clip.timeline_start + duration, lane});
  // With a run ending at 102, a clip at 102.5 extends it, while one at 104 closes it and starts
  // another.
  if (run.open && vx0 - run.x1 < timeline_detail::kRunGap) {
    // Taking the larger end means that a run never shrinks.
    run.x1 = std::max(run.x1, vx1);
    return true;
  }
  run.flush(p);
  run.x0 = vx0;
  run.x1 = vx1;
  run.top = ct;
  run.bottom = cb;
  run.open = true;
  return true;
}

}  // namespace

// Titles, art and stills are named by their content; what remains is called "Clip" with the start
// of its id, and only that form is given the link sign. The locked prefix goes in front of each
// form.
std::string clip_label(const core::Clip& clip, const core::Track& track, const core::MediaBin& bin) {
  const std::string_view prefix = track.locked ? "[L] " : "";
  if (const auto* t = std::get_if<core::TitleContent>(&clip.content)) {
    return fmt::format("{}Title: {}", prefix, t->title.text);
  }
  if (const auto* a = std::get_if<core::ArtContent>(&clip.content)) {
    // An id that the catalogue does not know still gets a label, with "missing" for the name.
    const assets::PackagedArt* art = assets::packaged_art_lookup(a->art.id);
    return fmt::format("{}Art: {}", prefix, art != nullptr ? art->name : std::string_view("missing"));
  }
  if (const auto* s = std::get_if<core::StillContent>(&clip.content)) {
    const core::MediaItem* item = bin.get(s->still.source_id);
    // Without a bin entry there is no file name to show, so the source id stands in for it.
    if (item == nullptr) return fmt::format("{}Image: {} (missing)", prefix, s->still.source_id);
    return fmt::format("{}Image: {}", prefix, std::filesystem::path(item->file_path).filename().string());
  }
  const std::string_view id = clip.id;
  // substr takes what there is when the id is shorter than four characters.
  return fmt::format("{}{}Clip {}", prefix, clip.link_id ? kLinkSign : std::string_view{}, id.substr(0, 4));
}

void paint_lanes(Painter& painter, const TimelineGeometry& g, const TimelineInput& input, const core::Sequence& seq,
                 std::optional<ImVec2> hover, TimelineHits& hits, std::vector<TimelineEvent>& events) {
  // Solo is kept apart by kind: soloing an audio track dims the other audio tracks and leaves
  // video as it is.
  bool video_solo = false, audio_solo = false;
  for (const core::Track& t : seq.tracks) {
    if (!t.solo) continue;
    (t.kind == core::TrackKind::Video ? video_solo : audio_solo) = true;
  }
  const float right = g.right(), th = g.track_height;
  // Only the clips in view are drawn, found by time on each track; a second on either
  // side covers what rounding to pixels may still show.
  const core::Time margin = core::Time::create(1, 1);
  const core::Time shown_from = g.time_at(g.lanes_left), shown_to = g.time_at(right) + margin;
  // Compared before subtracting so that the span never starts below zero: 5 s gives 4 s, and half
  // a second gives zero.
  const core::Time from = margin < shown_from ? shown_from - margin : core::Time::ZERO;
  for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
    const float y = g.lane_top(i);
    // A lane wholly above or below the view gets no drawing, no hit records and no header buttons.
    if (y > g.bottom() || y + th < g.lanes_top) continue;
    const core::Track& track = seq.tracks[i];
    const bool video = track.kind == core::TrackKind::Video;
    const bool dimmed = track.muted || ((video ? video_solo : audio_solo) && !track.solo);
    const PaintRect lane{{g.lanes_left, y}, {g.lanes_left + std::max(right - g.lanes_left, 0.0f), y + th}};
    painter.fill_rect(lane, 2.0f, video ? rgb(30, 34, 46) : rgb(22, 36, 34));
    painter.stroke_rect(lane, 2.0f, 1.0f, video ? rgb(46, 52, 70) : rgb(34, 56, 52));
    if (g.header_width > 0.0f) {
      paint_header(painter, g, input, seq, i, y, events);
      hits.headers.push_back({track.id, {{g.left(), y}, {g.lanes_left, y + th}}});
    }
    // A half-open range of indices into the track's clips: `last` itself is not drawn.
    const auto [first, last] = core::clips_in_span(track, from, shown_to);
    const std::vector<core::Clip>& clips = track.clips.get();
    // One colour for the whole lane, that of an unselected clip of its kind, so a generated clip
    // inside a run does not show its own.
    NarrowRun run{.fill = video ? (dimmed ? rgb(35, 52, 78) : rgb(50, 85, 145))
                                : (dimmed ? rgb(26, 65, 55) : rgb(40, 110, 90))};
    for (std::size_t c = first; c < last; ++c) {
      const core::Clip& clip = clips[c];
      // The selection is tested first because join_narrow_run already records and may draw; asked
      // about a selected clip, it could record that clip a second time.
      if (!input.selection.clip_ids.contains(clip.id) && join_narrow_run(painter, g, clip, i, y, run, hits)) continue;
      // Draws the run gathered so far before the clip that ends it, so the clip is painted over
      // the run where rounding makes them overlap.
      run.flush(painter);
      paint_clip(painter, g, input, track, i, clip, y, dimmed, hover, hits);
    }
    // A run still open after the last clip would otherwise never be drawn.
    run.flush(painter);
  }
}

}  // namespace quarn::ui
