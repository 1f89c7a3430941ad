/*
 * Builds clips and flattens them into ClipWire, the stored form. The fields shared by all clips
 * are copied first, then a visit of the content variant fills in what depends on its kind. The
 * result tells the kinds apart by which of title, art or still is set, with none of them meaning
 * media.
 */
#include "quarn/core/document/clip.hpp"

#include "quarn/core/value/contract.hpp"

namespace quarn::core {

Clip Clip::create(std::string id, std::string source_id, Time src_in, Time src_out, Time timeline_start) {
  // Equal times pass and give a media clip of zero source length.
  if (src_out < src_in) contract_violation("src_out must be >= src_in");
  Clip c;
  c.id = std::move(id);
  c.content = MediaContent{std::move(source_id), src_in, src_out, 1.0f, true, false};
  c.timeline_start = timeline_start;
  return c;
}

Clip Clip::generated(std::string id, ClipContent content, Time timeline_start) {
  Clip c;
  c.id = std::move(id);
  c.content = std::move(content);
  c.timeline_start = timeline_start;
  return c;
}

Title Title::from_overlay(const TextOverlay& o) { return o; }

ClipWire ClipWire::from_clip(const Clip& clip) {
  ClipWire w;
  w.id = clip.id;
  w.timeline_start = clip.timeline_start;
  w.gain = clip.gain;
  w.fade_in = clip.fade_in;
  w.fade_out = clip.fade_out;
  w.crop = clip.crop;
  w.transform = clip.transform;
  w.effects = clip.effects;
  w.link_id = clip.link_id;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, MediaContent>) {
          w.source_id = c.source_id;
          w.src_in = c.src_in;
          w.src_out = c.src_out;
          w.speed = c.speed;
          w.preserve_pitch = c.preserve_pitch;
          w.freeze_frame = c.freeze_frame;
        } else {
          // A generated clip's length travels in src_out.
          w.src_in = Time::ZERO;
          // With src_in at zero, src_out - src_in is the length again, which is how from_wire
          // recovers it.
          w.src_out = c.length;
          if constexpr (std::is_same_v<C, TitleContent>) w.title = c.title;
          if constexpr (std::is_same_v<C, ArtContent>) w.art = c.art;
          if constexpr (std::is_same_v<C, StillContent>) w.still = c.still;
        }
      },
      clip.content);
  return w;
}

}  // namespace quarn::core
