#pragma once
// A sequence: a timeline of tracks, markers, master effects and caption settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/caption_settings.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/document/effects.hpp"
#include "quarn/core/value/cow.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {

struct Resolution {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Resolution, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

struct SafeAreas {
  float action_safe = 0.93f;
  float title_safe = 0.9f;
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<SafeAreas, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const SafeAreas&, const SafeAreas&) = default;
};

struct RenderTarget {
  Resolution resolution;
  FrameRate fps{60, 1};
  float loudness_lufs = -14.0f;
  bool normalize_loudness = true;
  SafeAreas safe_areas;

  // 1920 x 1080 at 60/1, -14 LUFS with normalisation, safe areas 0.93 and 0.9.
  static RenderTarget create_default() { return {}; }
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<RenderTarget, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};

enum class TrackKind : std::uint8_t { Video, Audio };

// "Video" or "Audio", or the one-key object of the name and null.
[[nodiscard]] std::expected<TrackKind, json::ReadError> track_kind_from_json_value(const json::Value& v);

struct Track {
  std::string id;
  TrackKind kind = TrackKind::Video;
  bool muted = false;
  bool solo = false;
  bool locked = false;
  float gain = 1.0f;
  CowVec<Clip> clips;
  std::vector<Effect> effects;

  // An empty, unmuted, unlocked track at gain 1.
  static Track create(std::string id, TrackKind kind) {
    Track t;
    t.id = std::move(id);
    t.kind = kind;
    return t;
  }

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Track, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const Track&, const Track&) = default;
};

struct Marker {
  std::string id;
  Time time;
  std::string name;
  std::string color = "#ffcc44";
  std::optional<std::string> comment;

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Marker, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const Marker&, const Marker&) = default;
};

struct Sequence {
  std::string id;
  std::string name;
  RenderTarget target;
  std::vector<Track> tracks;
  std::vector<Marker> markers;
  std::vector<TextOverlay> overlays;
  std::vector<Effect> master_effects;
  CaptionSettings captions = CaptionSettings::create_default();
  std::uint64_t next_id = 0;

  // No tracks; the master chain holds the limiter "master-limiter".
  static Sequence create(std::string id, std::string name, RenderTarget target);

  // The prefix followed by the next number ("t1", "l2").
  std::string next_id_with(std::string_view prefix);
  // base without a trailing "-{number}", then "-" and the next number.
  std::string fresh_clip_id(std::string_view base);
  // Raises the counter above every number in use by track, link and clip ids.
  void reseed_next_id();

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Sequence, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const Sequence&, const Sequence&) = default;
};

// The number after the last "-" when that dash is not the first character and the
// rest is an optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> clip_id_number(std::string_view id) noexcept;
// `rest` as an optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_id_number(std::string_view rest) noexcept;

}  // namespace quarn::core
