/*
 * Converts export targets, a container plus codec settings, to and from JSON and says which codecs
 * and crf limits go with which choice. Names and enum values are linked purely by position in the
 * name tables, for writing as well as reading. Settings are stored as one object whose "codec" tag
 * selects the variant; reading splits off the tag first and hands the remaining fields to the
 * reader for that codec. A target accepts an object or a two-element array, and either form passes
 * its parts to the same container and settings readers.
 */
#include "quarn/core/document/export_target.hpp"

#include <array>

#include "quarn/core/document/tagged.hpp"
#include "quarn/core/json/keys.hpp"

namespace quarn::core {
namespace {

using json::kContainerNames;
using json::kGifQualityNames;
constexpr auto& kPresetNames = json::kH264PresetNames;
// The order must follow ExportCodec: export_codec_tag indexes this array with the enum value, and
// from_json_value casts the matched index back to the enum.
constexpr std::array<std::string_view, 4> kCodecTags{"h264", "vp9", "pro-res422", "gif"};

constexpr tagged::TaggedEnum kSettingsShape{"ExportSettings", "codec", kCodecTags};

constexpr std::array<std::string_view, 2> kCrfPresetKeys{"crf", "preset"};
constexpr std::array<std::string_view, 3> kGifKeys{"fps", "quality", "looping"};
constexpr tagged::VariantShape kH264Shape{"ExportSettings", "H264", kCrfPresetKeys};
constexpr tagged::VariantShape kVp9Shape{"ExportSettings", "Vp9", kCrfPresetKeys};
// The extra mask has bit 0 set, the index of fps, which is the field of this variant that can be
// empty.
constexpr tagged::VariantShape kGifShape{"ExportSettings", "Gif", kGifKeys, 1u << 0};

constexpr std::array<std::string_view, 2> kTargetKeys{"container", "settings"};

constexpr std::array<ExportCodec, 1> kMp4Codecs{ExportCodec::H264};
constexpr std::array<ExportCodec, 1> kWebmCodecs{ExportCodec::Vp9};
constexpr std::array<ExportCodec, 1> kGifCodecs{ExportCodec::Gif};
// The one container here with two codecs. Callers see this order through the span from
// allowed_codecs().
constexpr std::array<ExportCodec, 2> kMovCodecs{ExportCodec::ProRes422, ExportCodec::H264};
constexpr std::array<ExportCodec, 1> kMkvCodecs{ExportCodec::H264};

// Returns the position of the matching name as the enum value, so the table must list its names in
// the order of the enumerators. The comparison is exact, and a name not in the table gives an
// error built from the whole list.
template <typename E, std::size_t N>
[[nodiscard]] std::expected<E, json::ReadError> from_names(std::string_view name,
                                                           const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::unexpected(json::unknown_variant(name, names, {}));
}

// Serves H264 and Vp9 alike, as both have a crf and a preset and take the preset from the same
// names. The shape must belong to the Settings type given, because it supplies the keys and the
// variant name.
template <typename Settings>
[[nodiscard]] std::expected<ExportSettings, json::ReadError> read_crf_preset(const tagged::Rest& rest,
                                                                             const tagged::VariantShape& shape) {
  Settings s;
  auto e = tagged::read_variant_fields(rest, shape,
                                       [&](std::size_t f, const json::Value& v) -> std::optional<json::ReadError> {
                                         // The index follows kCrfPresetKeys: 0 is crf, and the
                                         // only other one is preset.
                                         if (f == 0) {
                                           auto crf = json::read_u32(v);
                                           if (!crf) return crf.error();
                                           s.crf = *crf;
                                         } else {
                                           auto preset = json::unit_enum_from_buffered(v, kPresetNames);
                                           if (!preset) return preset.error();
                                           s.preset = static_cast<H264Preset>(*preset);
                                         }
                                         return std::nullopt;
                                       });
  if (e) return std::unexpected(*e);
  return ExportSettings{s};
}

[[nodiscard]] std::expected<ExportSettings, json::ReadError> read_gif(const tagged::Rest& rest) {
  ExportSettings::Gif g;
  // Cleared before reading so that a missing fps means none, whatever value a fresh Gif starts
  // with.
  g.fps = std::nullopt;
  auto e = tagged::read_variant_fields(rest, kGifShape,
                                       [&](std::size_t f, const json::Value& v) -> std::optional<json::ReadError> {
                                         if (f == 0) {
                                           // An explicit null is the form to_json writes for no
                                           // fps, so it has to be accepted before the number is
                                           // read.
                                           if (v.is_null()) {
                                             g.fps = std::nullopt;
                                             return std::nullopt;
                                           }
                                           auto fps = json::read_u32(v);
                                           if (!fps) return fps.error();
                                           g.fps = *fps;
                                         } else if (f == 1) {
                                           auto q = json::unit_enum_from_buffered(v, kGifQualityNames);
                                           if (!q) return q.error();
                                           g.quality = static_cast<GifQuality>(*q);
                                         } else {
                                           auto looping = json::read_bool(v);
                                           if (!looping) return looping.error();
                                           g.looping = *looping;
                                         }
                                         return std::nullopt;
                                       });
  if (e) return std::unexpected(*e);
  return ExportSettings{g};
}

}  // namespace

// The value indexes the table without a bounds check, here and in the three functions below, so it
// must be a declared enumerator.
std::string_view container_name(Container c) noexcept { return kContainerNames[static_cast<std::size_t>(c)]; }
std::string_view h264_preset_name(H264Preset p) noexcept { return kPresetNames[static_cast<std::size_t>(p)]; }
std::string_view gif_quality_name(GifQuality q) noexcept { return kGifQualityNames[static_cast<std::size_t>(q)]; }
std::string_view export_codec_tag(ExportCodec c) noexcept { return kCodecTags[static_cast<std::size_t>(c)]; }

// The from_key functions take a bare name, while container_from_json_value below takes a JSON
// value and can thus also fail on its type.
std::expected<Container, json::ReadError> container_from_key(std::string_view name) {
  return from_names<Container>(name, kContainerNames);
}
std::expected<H264Preset, json::ReadError> h264_preset_from_key(std::string_view name) {
  return from_names<H264Preset>(name, kPresetNames);
}
std::expected<GifQuality, json::ReadError> gif_quality_from_key(std::string_view name) {
  return from_names<GifQuality>(name, kGifQualityNames);
}

std::expected<Container, json::ReadError> container_from_json_value(const json::Value& v) {
  auto index = json::read_unit_enum(v, kContainerNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<Container>(*index);
}

// Each codec gets the member defaults of its own settings type. The return after the switch covers
// a value outside the enumerators.
ExportSettings ExportSettings::defaults_for(ExportCodec c) {
  switch (c) {
    case ExportCodec::H264: return ExportSettings{H264{}};
    case ExportCodec::Vp9: return ExportSettings{Vp9{}};
    case ExportCodec::ProRes422: return ExportSettings{ProRes422{}};
    case ExportCodec::Gif: return ExportSettings{Gif{}};
  }
  return ExportSettings{};
}

// The tag comes from kind() and the fields from the variant held. ProRes422 matches none of the
// branches, so its object holds the tag alone, which is what the reader expects of it.
void ExportSettings::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("codec");
  w.string(export_codec_tag(kind()));
  if (const H264* h = std::get_if<H264>(&codec)) {
    w.key("crf");
    w.u64(h->crf);
    w.key("preset");
    w.string(h264_preset_name(h->preset));
  } else if (const Vp9* v = std::get_if<Vp9>(&codec)) {
    w.key("crf");
    w.u64(v->crf);
    w.key("preset");
    w.string(h264_preset_name(v->preset));
  } else if (const Gif* g = std::get_if<Gif>(&codec)) {
    w.key("fps");
    if (g->fps) {
      w.u64(*g->fps);
    } else {
      w.null();
    }
    w.key("quality");
    w.string(gif_quality_name(g->quality));
    w.key("looping");
    w.boolean(g->looping);
  }
  w.end_object();
}

// Gives only the tag's index, which has the same numbering as ExportCodec, and does not go on to
// parse the settings.
std::expected<std::size_t, json::ReadError> ExportSettings::codec_tag_from_json_value(const json::Value& v) {
  return tagged::tag_from_json_value(v, kSettingsShape);
}

// The tag is taken off first because it decides which fields the rest may hold. Each case must
// pair the settings type with its own shape.
std::expected<ExportSettings, json::ReadError> ExportSettings::from_json_value(const json::Value& v) {
  auto split = tagged::split_tag(v, kSettingsShape);
  if (!split) return std::unexpected(split.error());
  switch (static_cast<ExportCodec>(split->index)) {
    case ExportCodec::H264: return read_crf_preset<H264>(split->rest, kH264Shape);
    case ExportCodec::Vp9: return read_crf_preset<Vp9>(split->rest, kVp9Shape);
    // This codec has no settings, so there is nothing to fill in; the call only checks the rest.
    case ExportCodec::ProRes422:
      if (auto e = tagged::expect_unit_variant(split->rest)) return std::unexpected(*e);
      return ExportSettings{ProRes422{}};
    case ExportCodec::Gif: return read_gif(split->rest);
  }
  // All four tags return above, so this is reached only if a tag is added to kCodecTags without a
  // case here.
  return std::unexpected(json::value_is_missing());
}

// The spans point to constants that live as long as the program, so callers may keep them. A value
// outside the enumerators gets the Mp4 list.
std::span<const ExportCodec> allowed_codecs(Container c) noexcept {
  switch (c) {
    case Container::Mp4: return kMp4Codecs;
    case Container::Webm: return kWebmCodecs;
    case Container::Gif: return kGifCodecs;
    case Container::Mov: return kMovCodecs;
    case Container::Mkv: return kMkvCodecs;
  }
  return kMp4Codecs;
}

// Looks the codec up in the container's list: Mov with H264 gives true, Mp4 with Vp9 gives false.
bool codec_allowed(Container c, ExportCodec codec) noexcept {
  for (ExportCodec allowed : allowed_codecs(c)) {
    if (allowed == codec) return true;
  }
  return false;
}

// Each pair holds the lower limit, then the upper one. ProRes422 and Gif have no crf setting, so
// they get no range and callers must check for that.
std::optional<std::pair<std::uint32_t, std::uint32_t>> crf_range(ExportCodec c) noexcept {
  if (c == ExportCodec::H264) return std::pair<std::uint32_t, std::uint32_t>{14, 32};
  if (c == ExportCodec::Vp9) return std::pair<std::uint32_t, std::uint32_t>{15, 45};
  return std::nullopt;
}

void ExportTarget::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("container");
  w.string(container_name(container));
  w.key("settings");
  settings.to_json(w);
  w.end_object();
}

std::expected<ExportTarget, json::ReadError> ExportTarget::from_json_value(const json::Value& v) {
  return json::read_record<ExportTarget>(v, "struct ExportTarget", from_json_object, from_json_array);
}

// The keys may come in either order, as each value is stored by its index. The target returned on
// success never relies on its initial values, because require_all() insists on both keys.
std::expected<ExportTarget, json::ReadError> ExportTarget::from_json_object(const json::Value& object) {
  json::RecordReader fields(object, kTargetKeys);
  ExportTarget target;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    // Index 0 is the container in kTargetKeys, which leaves only the settings for the other
    // branch.
    if (*f == 0) {
      auto c = container_from_json_value(fields.value());
      if (!c) return std::unexpected(c.error());
      target.container = *c;
    } else {
      auto s = ExportSettings::from_json_value(fields.value());
      if (!s) return std::unexpected(s.error());
      target.settings = std::move(*s);
    }
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return target;
}

// Here position replaces the keys: container first, settings second. Each next() must be checked
// for null before its value is read, and the number given to too_short() is how many elements were
// found before the array ended.
std::expected<ExportTarget, json::ReadError> ExportTarget::from_json_array(const json::Value& array) {
  json::ArrayReader items(array, "struct ExportTarget with 2 elements");
  ExportTarget target;
  const json::Value* c = items.next();
  if (c == nullptr) return std::unexpected(items.too_short(0));
  auto container = container_from_json_value(*c);
  if (!container) return std::unexpected(container.error());
  target.container = *container;
  const json::Value* s = items.next();
  if (s == nullptr) return std::unexpected(items.too_short(1));
  auto settings = ExportSettings::from_json_value(*s);
  if (!settings) return std::unexpected(settings.error());
  target.settings = std::move(*settings);
  // Called after the last expected element, so that the reader can report anything left over.
  if (auto e = items.finish()) return std::unexpected(*e);
  return target;
}

}  // namespace quarn::core
