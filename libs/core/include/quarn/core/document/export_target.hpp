#pragma once
// Where a sequence is exported to: the container and the video codec settings. The
// project keeps one target in its settings. Readers keep what a file holds (a crf of
// 99 stays 99); the codec-per-container rule and the crf ranges are applied where
// project settings are read.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core {

struct ProjectSettingsRepr;

enum class Container : std::uint8_t { Mp4 = 0, Webm = 1, Gif = 2, Mov = 3, Mkv = 4 };
enum class H264Preset : std::uint8_t { Ultrafast = 0, Veryfast = 1, Faster = 2, Fast = 3, Medium = 4, Slow = 5 };
enum class GifQuality : std::uint8_t { Adaptive = 0, Fast = 1 };
// The variants of `ExportSettings`, in their positional order.
enum class ExportCodec : std::uint8_t { H264 = 0, Vp9 = 1, ProRes422 = 2, Gif = 3 };

// "mp4", "webm", "gif", "mov", "mkv".
std::string_view container_name(Container c) noexcept;
std::string_view h264_preset_name(H264Preset p) noexcept;
std::string_view gif_quality_name(GifQuality q) noexcept;
// The tag in files: "h264", "vp9", "pro-res422", "gif".
std::string_view export_codec_tag(ExportCodec c) noexcept;

// Exact names; another is "unknown variant `{}`, expected ..." listing them all.
[[nodiscard]] std::expected<Container, json::ReadError> container_from_key(std::string_view name);
[[nodiscard]] std::expected<H264Preset, json::ReadError> h264_preset_from_key(std::string_view name);
[[nodiscard]] std::expected<GifQuality, json::ReadError> gif_quality_from_key(std::string_view name);

// A name string or a one-key object whose value is null; else "string or map".
[[nodiscard]] std::expected<Container, json::ReadError> container_from_json_value(const json::Value& v);

struct ExportSettings {
  struct H264 {
    std::uint32_t crf = 23;
    H264Preset preset = H264Preset::Faster;
    friend bool operator==(const H264&, const H264&) = default;
  };
  struct Vp9 {
    std::uint32_t crf = 31;
    H264Preset preset = H264Preset::Faster;
    friend bool operator==(const Vp9&, const Vp9&) = default;
  };
  struct ProRes422 {
    friend bool operator==(const ProRes422&, const ProRes422&) = default;
  };
  struct Gif {
    std::optional<std::uint32_t> fps = 15;
    GifQuality quality = GifQuality::Adaptive;
    bool looping = true;
    friend bool operator==(const Gif&, const Gif&) = default;
  };

  std::variant<H264, Vp9, ProRes422, Gif> codec{H264{}};

  ExportCodec kind() const noexcept { return static_cast<ExportCodec>(codec.index()); }

  // A codec with its own defaults (h264 crf 23 "faster", vp9 crf 31 "faster", gif
  // 15 fps adaptive looping).
  static ExportSettings defaults_for(ExportCodec c);

  // {"codec": tag, then the variant's fields}; a gif without a rate writes "fps": null.
  void to_json(json::Writer& w) const;
  // Internally tagged by "codec", object or positional form.
  [[nodiscard]] static std::expected<ExportSettings, json::ReadError> from_json_value(const json::Value& v);
  // The tag value alone: the variant's index.
  [[nodiscard]] static std::expected<std::size_t, json::ReadError> codec_tag_from_json_value(const json::Value& v);

  friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

// The codecs a container allows, its default first.
std::span<const ExportCodec> allowed_codecs(Container c) noexcept;
inline ExportCodec default_codec(Container c) noexcept { return allowed_codecs(c).front(); }
bool codec_allowed(Container c, ExportCodec codec) noexcept;
// The crf range applied when project settings are read: h264 14..32, vp9 15..45.
std::optional<std::pair<std::uint32_t, std::uint32_t>> crf_range(ExportCodec c) noexcept;

struct ExportTarget {
  Container container = Container::Mp4;
  ExportSettings settings;

  // "mp4" with h264 crf 23 "faster".
  static ExportTarget create_default() { return ExportTarget{}; }
  // The target of older settings without `export`, from their flat legacy keys.
  static ExportTarget from_legacy_settings(const ProjectSettingsRepr& legacy);

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<ExportTarget, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<ExportTarget, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<ExportTarget, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const ExportTarget&, const ExportTarget&) = default;
};

}  // namespace quarn::core
