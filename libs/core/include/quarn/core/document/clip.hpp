#pragma once
// A clip on a track: what it plays or shows (media, or a generated title, art or
// still) and the properties laid over it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/document/effects.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::core {

// A text title draws its text; an image title draws the image at `path` instead.
struct OverlayKind {
  std::optional<std::string> image_path;

  static OverlayKind text() { return {}; }
  static OverlayKind image(std::string path) { return {std::move(path)}; }
  bool is_text() const noexcept { return !image_path.has_value(); }

  void to_json(json::Writer& w) const;
  // "Text", {"Text": null} or {"Image": {"path": text}}.
  [[nodiscard]] static std::expected<OverlayKind, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const OverlayKind&, const OverlayKind&) = default;
};

struct TextOverlay;

// The text shown and its look; a legacy overlay is a title with a place on the sequence.
struct Title {
  std::string text;
  float font_size = 0.0f;
  Rgba8 color;
  float outline_px = 0.0f;
  Rgba8 outline_color;
  Anchor anchor = Anchor::Center;
  std::optional<std::string> font_path;
  OverlayKind kind;

  static Title from_overlay(const TextOverlay& overlay);

  void to_json(json::Writer& w) const;
  // Object or array form; only `text` is required (64-point white text with a 2.0
  // black outline at the centre otherwise).
  [[nodiscard]] static std::expected<Title, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const Title&, const Title&) = default;
};

struct ArtRef {
  std::string id;
  Anchor anchor = Anchor::Center;
  std::optional<Rgba8> tint;

  void to_json(json::Writer& w) const;
  // A missing tint is opaque white; a null tint is none.
  [[nodiscard]] static std::expected<ArtRef, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const ArtRef&, const ArtRef&) = default;
};

struct StillRef {
  std::string source_id;
  Anchor anchor = Anchor::Center;

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<StillRef, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const StillRef&, const StillRef&) = default;
};

// Legacy sequence overlay of older files; a load turns each into a title clip.
struct TextOverlay : Title {
  std::string id;
  Animatable<Transform> transform = Animatable<Transform>::constant(Transform::identity());
  TimeRange time_range;
  std::vector<Effect> effects;

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<TextOverlay, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const TextOverlay&, const TextOverlay&) = default;
};

struct MediaContent {
  std::string source_id;
  Time src_in;
  Time src_out;
  float speed = 1.0f;
  bool preserve_pitch = true;
  bool freeze_frame = false;
  friend bool operator==(const MediaContent&, const MediaContent&) = default;
};
struct TitleContent {
  Title title;
  Time length;
  friend bool operator==(const TitleContent&, const TitleContent&) = default;
};
struct ArtContent {
  ArtRef art;
  Time length;
  friend bool operator==(const ArtContent&, const ArtContent&) = default;
};
struct StillContent {
  StillRef still;
  Time length;
  friend bool operator==(const StillContent&, const StillContent&) = default;
};

using ClipContent = std::variant<MediaContent, TitleContent, ArtContent, StillContent>;

struct ClipWire;

struct Clip {
  std::string id;
  ClipContent content;
  Time timeline_start;
  Animatable<float> gain = Animatable<float>::constant(1.0f);
  Time fade_in = Time::create(1, 200);
  Time fade_out = Time::create(1, 200);
  Animatable<Rect> crop = Animatable<Rect>::constant(Rect{});
  Animatable<Transform> transform = Animatable<Transform>::constant(Transform::identity());
  std::vector<Effect> effects;
  std::optional<std::string> link_id;

  // A media clip; src_out before src_in is a programming error.
  static Clip create(std::string id, std::string source_id, Time src_in, Time src_out, Time timeline_start);
  // A generated clip (title, art or still) lasting `length`.
  static Clip generated(std::string id, ClipContent content, Time timeline_start);
  // The clip a stored one stands for: still, else art, else title content lasting
  // src_out - src_in, else media; a stretching legacy fill rewrites the transform so
  // that the crop fills the frame.
  static Clip from_wire(ClipWire wire);

  const MediaContent* media() const noexcept { return std::get_if<MediaContent>(&content); }
  MediaContent* media() noexcept { return std::get_if<MediaContent>(&content); }
  bool is_generated() const noexcept { return media() == nullptr; }

  // Timing (clip_timing.cpp).
  float effective_speed() const noexcept;
  Time timeline_duration() const;
  Time timeline_end() const { return timeline_start + timeline_duration(); }
  bool contains_time(Time t) const;
  std::uint64_t timeline_sample_count(std::uint32_t rate) const;
  // The source instant shown at sequence time t (media clips).
  Time source_time_at(Time t) const;
  // t - timeline_start clamped into [0, duration].
  Time local_time(Time t) const;

  friend bool operator==(const Clip&, const Clip&) = default;
};

// The fill setting of old files: a flag, or a text ("stretch" in any letter case
// fills the frame with the crop).
struct LegacyFillMode {
  std::variant<bool, std::string> value;

  bool stretches() const noexcept;
  // Untagged: a boolean, else a string, else "data did not match any variant of
  // untagged enum LegacyFillMode".
  [[nodiscard]] static std::expected<LegacyFillMode, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const LegacyFillMode&, const LegacyFillMode&) = default;
};

// The stored form of a clip: flat media fields plus one optional generated record.
struct ClipWire {
  std::string id;
  std::string source_id;
  Time src_in;
  Time src_out;
  Time timeline_start;
  Animatable<float> gain = Animatable<float>::constant(1.0f);
  Time fade_in = Time::create(1, 200);
  Time fade_out = Time::create(1, 200);
  Animatable<Rect> crop = Animatable<Rect>::constant(Rect{});
  Animatable<Transform> transform = Animatable<Transform>::constant(Transform::identity());
  std::vector<Effect> effects;
  bool freeze_frame = false;
  float speed = 1.0f;
  bool preserve_pitch = true;
  std::optional<std::string> link_id;
  // Read from old files only (also as `fill_frame`); the clip made from the wire
  // applies it and never writes it.
  std::optional<LegacyFillMode> fill_mode;
  std::optional<Title> title;
  std::optional<ArtRef> art;
  std::optional<StillRef> still;

  static ClipWire from_clip(const Clip& clip);
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<ClipWire, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const ClipWire&, const ClipWire&) = default;
};

}  // namespace quarn::core
