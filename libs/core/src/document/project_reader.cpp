// Readers of the project root and its settings, in object and array form, with the
// conversion of stored settings (legacy export keys included) into the settings in
// memory.

#include <algorithm>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/keys.hpp"
#include "quarn/platform/ascii.hpp"
#include "record_fields.hpp"

namespace quarn::core {

using detail::FieldTable;
using detail::store;
using detail::store_optional;
using json::ProjectField;
using json::ProjectSettingsReprField;
using json::ReadError;
using json::Value;

namespace {

// Every field defaults, so the array form never runs short.
constexpr FieldTable kSettingsRepr{json::ProjectSettingsReprField::keys, {}, {}, 0, 0};
// All five fields are required. An object of version 0 may lack the version, the media bin and the
// settings; `migrate_project` adds them before this table is applied.
constexpr FieldTable kProject{
    json::ProjectField::keys, {}, "struct Project with 5 elements", detail::all_fields(5), detail::all_fields(5)};

// Makes a reader for an enum stored by name. The index found is cast straight to `E`, so `names`
// must follow the enumerator order.
template <typename E, std::size_t N>
auto legacy_enum(const std::array<std::string_view, N>& names) {
  // Keeps a reference to `names`, so the table must outlive the reader.
  return [&names](const Value& v) -> std::expected<E, ReadError> {
    auto index = json::read_unit_enum(v, names);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  };
}

// The export fields stay optional in `r`, because `from_repr` has to tell an absent key from a
// stored value. The default case is `export_gif_loop`; a new field needs its own case or it would
// be read as that one.
auto settings_repr_reader(ProjectSettingsRepr& r) {
  return [&r](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case ProjectSettingsReprField::author: return store(r.author, json::read_optional_string, v);
      case ProjectSettingsReprField::description: return store(r.description, json::read_optional_string, v);
      case ProjectSettingsReprField::export_: return store_optional(r.export_target, ExportTarget::from_json_value, v);
      case ProjectSettingsReprField::export_crf: return store_optional(r.export_crf, json::read_u32, v);
      case ProjectSettingsReprField::export_preset: return store(r.export_preset, json::read_optional_string, v);
      case ProjectSettingsReprField::export_format:
        return store_optional(r.export_format, legacy_enum<LegacyFormat>(json::kLegacyFormatNames), v);
      case ProjectSettingsReprField::export_mov_codec:
        return store_optional(r.export_mov_codec, legacy_enum<LegacyMovCodec>(json::kLegacyMovCodecNames), v);
      case ProjectSettingsReprField::export_gif_fps: return store_optional(r.export_gif_fps, json::read_u32, v);
      case ProjectSettingsReprField::export_gif_quality:
        return store_optional(r.export_gif_quality, legacy_enum<LegacyGifQuality>(json::kLegacyGifQualityNames), v);
      default: return store(r.export_gif_loop, json::read_optional_bool, v);
    }
  };
}

[[nodiscard]] std::expected<std::vector<Sequence>, ReadError> read_sequences(const Value& v) {
  return detail::read_list<Sequence>(v, Sequence::from_json_value);
}

// The default case is `settings`. `p` is held by reference and must outlive the reader.
auto project_reader(Project& p) {
  return [&p](std::size_t field, const Value& v) -> std::optional<ReadError> {
    switch (field) {
      case ProjectField::schema_version: return store(p.schema_version, json::read_u32, v);
      case ProjectField::name: return store(p.name, json::read_string, v);
      case ProjectField::media_bin: return store(p.media_bin, MediaBin::from_json_value, v);
      case ProjectField::sequences: return store(p.sequences, read_sequences, v);
      default: return store(p.settings, ProjectSettings::from_json_value, v);
    }
  };
}

// A preset text as older files held it: blanks around it and letter case ignored;
// anything else is "faster".
H264Preset preset_loose(const std::optional<std::string>& text) {
  if (!text) return H264Preset::Faster;
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  std::string_view t = *text;
  const auto first = t.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return H264Preset::Faster;
  // For `" Fast "` the first non-blank is at 1 and the last at 4, so 4 characters remain. The
  // second search cannot fail, as a non-blank was just found.
  t = t.substr(first, t.find_last_not_of(kBlanks) - first + 1);
  const std::string lower = platform::ascii_lower(t);
  auto index = json::name_index(json::kH264PresetNames, lower);
  return index ? static_cast<H264Preset>(*index) : H264Preset::Faster;
}

// A value out of range moves to the nearest end instead of refusing the file. A codec without a
// crf range leaves it unchanged.
std::uint32_t clamp_crf(std::uint32_t crf, ExportCodec codec) {
  const auto range = crf_range(codec);
  return range ? std::clamp(crf, range->first, range->second) : crf;
}

// A target read from a file: a codec the container does not allow gives way to the
// container's default codec; crf values are brought into range.
ExportTarget checked_target(ExportTarget t) {
  // The settings are replaced as a whole, so nothing stored for the refused codec, such as its crf
  // or preset, carries over. The container is what stays.
  if (!codec_allowed(t.container, t.settings.kind())) {
    t.settings = ExportSettings::defaults_for(default_codec(t.container));
    return t;
  }
  // `if constexpr` compiles each access only for the codec type that has the member. Codecs not
  // named here pass through unchanged.
  std::visit(
      [](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ExportSettings::H264>) c.crf = clamp_crf(c.crf, ExportCodec::H264);
        if constexpr (std::is_same_v<C, ExportSettings::Vp9>) c.crf = clamp_crf(c.crf, ExportCodec::Vp9);
        if constexpr (std::is_same_v<C, ExportSettings::Gif>) {
          // A rate of 0 is treated as no rate given. An empty `fps` compares unequal to 0 and
          // stays empty.
          if (c.fps == 0u) c.fps.reset();
        }
      },
      t.settings.codec);
  return t;
}

// Tests presence, not value: a stored crf of 0 or a loop flag of `false` counts as a legacy key.
bool has_legacy_keys(const ProjectSettingsRepr& r) {
  return r.export_crf || r.export_preset || r.export_format || r.export_mov_codec || r.export_gif_fps ||
         r.export_gif_quality || r.export_gif_loop;
}

}  // namespace

// Builds a target from the old flat keys, with a fallback for each one missing. If only
// `export_preset` is stored, the result is Mp4 with H264, that preset and crf 23 passed through
// the clamp. The result does not go through `checked_target`, so the range and zero checks are
// made here.
ExportTarget ExportTarget::from_legacy_settings(const ProjectSettingsRepr& legacy) {
  const H264Preset preset = preset_loose(legacy.export_preset);
  // Shared by Mp4, Mkv and the H264 form of Mov, so the three treat crf and preset alike.
  auto h264 = [&] {
    return ExportSettings{ExportSettings::H264{clamp_crf(legacy.export_crf.value_or(23), ExportCodec::H264), preset}};
  };
  ExportTarget t;
  switch (legacy.export_format.value_or(LegacyFormat::Mp4)) {
    case LegacyFormat::Mp4:
      t.container = Container::Mp4;
      t.settings = h264();
      break;
    case LegacyFormat::Mkv:
      t.container = Container::Mkv;
      t.settings = h264();
      break;
    case LegacyFormat::Webm:
      t.container = Container::Webm;
      // Vp9 has its own fallback crf, 31 instead of 23, and its own range, but takes the same
      // preset.
      t.settings =
          ExportSettings{ExportSettings::Vp9{clamp_crf(legacy.export_crf.value_or(31), ExportCodec::Vp9), preset}};
      break;
    case LegacyFormat::Mov:
      t.container = Container::Mov;
      // An absent codec key compares unequal to `H264`, so it leads to ProRes422, as does any
      // other stored codec.
      if (legacy.export_mov_codec == LegacyMovCodec::H264) {
        t.settings = h264();
      } else {
        t.settings = ExportSettings{ExportSettings::ProRes422{}};
      }
      break;
    case LegacyFormat::Gif: {
      t.container = Container::Gif;
      ExportSettings::Gif gif;
      gif.fps = legacy.export_gif_fps;
      if (gif.fps == 0u) gif.fps.reset();
      // Only a stored `Fast` gives `Fast`; an absent key gives `Adaptive`.
      gif.quality = legacy.export_gif_quality == LegacyGifQuality::Fast ? GifQuality::Fast : GifQuality::Adaptive;
      // Loops unless the file says `false`.
      gif.looping = legacy.export_gif_loop.value_or(true);
      t.settings = ExportSettings{gif};
      break;
    }
  }
  return t;
}

std::expected<ProjectSettingsRepr, ReadError> ProjectSettingsRepr::from_json_value(const Value& v) {
  return detail::read_record(v, "struct ProjectSettingsRepr", kSettingsRepr, ProjectSettingsRepr{},
                             settings_repr_reader);
}

ProjectSettings ProjectSettings::from_repr(ProjectSettingsRepr repr) {
  ProjectSettings s;
  s.author = std::move(repr.author);
  s.description = std::move(repr.description);
  // The newer `export_` key wins: when it is present, legacy keys beside it are ignored, not
  // merged. Without either kind the default target is used.
  if (repr.export_target) {
    s.export_target = checked_target(std::move(*repr.export_target));
  } else if (has_legacy_keys(repr)) {
    // `author` and `description` have been moved out of `repr` by now; the conversion reads only
    // its export keys.
    s.export_target = ExportTarget::from_legacy_settings(repr);
  } else {
    s.export_target = ExportTarget::create_default();
  }
  return s;
}

// Reads in two steps, since the choice between new and legacy keys can be made only once all keys
// are known.
std::expected<ProjectSettings, ReadError> ProjectSettings::from_json_value(const Value& v) {
  auto repr = ProjectSettingsRepr::from_json_value(v);
  if (!repr) return std::unexpected(std::move(repr.error()));
  return from_repr(std::move(*repr));
}

// Takes the version number as stored, without checking or migrating it. `from_json_str` does that
// around this call for an object root, and sets the current version afterwards.
std::expected<Project, ReadError> Project::from_json_value(const Value& v) {
  return detail::read_record(v, "struct Project", kProject, Project{}, project_reader);
}

}  // namespace quarn::core
