/*
 * Turns the reply text into an UpdateManifest: first a JSON parse, then a walk over the value
 * guided by key tables. The object form and the array form have separate loops, but both pass a
 * field index and a value to the same field reader, so the type rules are the same for either
 * form. Releases follow this pattern one level down, reached through read_platforms. The first
 * ReadError is handed up at once, so a caller never gets a half-filled manifest.
 */
#include "quarn/update/manifest.hpp"

#include <array>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/platform/ascii.hpp"

namespace quarn::update {
namespace {

namespace json = core::json;
using json::ReadError;

// read_channel takes index 0 as stable and any other as nightly, so the order matters.
constexpr std::array<std::string_view, 2> kChannelNames = {"stable", "nightly"};
// A key's place here is both its field index in the object form and its position in the array
// form. ManifestField must list the same fields in the same order.
constexpr std::array<std::string_view, 5> kManifestKeys = {"channel", "version", "release_date", "notes", "platforms"};
enum ManifestField : std::size_t { kChannel, kVersion, kReleaseDate, kNotes, kPlatforms };
constexpr std::array<std::string_view, 3> kReleaseKeys = {"url", "sha256", "size"};
// Must follow kReleaseKeys entry for entry.
enum ReleaseField : std::size_t { kUrl, kSha256, kSize };

std::expected<std::optional<UpdateChannel>, ReadError> read_channel(const json::Value& v) {
  // Null counts as unstated, so evaluate_manifest will skip its channel test.
  if (v.is_null()) return std::nullopt;
  auto index = json::read_unit_enum(v, kChannelNames);
  if (!index) return std::unexpected(index.error());
  return *index == 0 ? UpdateChannel::Stable : UpdateChannel::Nightly;
}

// The returned optional is the error, so an empty one means success. Null clears the output, while
// a bad number leaves it as it was.
std::optional<ReadError> read_optional_u64(const json::Value& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  auto n = json::read_u64(v);
  if (!n) return n.error();
  out = *n;
  return std::nullopt;
}

std::optional<ReadError> read_release_field(std::size_t field, const json::Value& v, PlatformRelease& r) {
  switch (field) {
    case kUrl: {
      auto s = json::read_string(v);
      if (!s) return s.error();
      r.url = std::move(*s);
      return std::nullopt;
    }
    case kSha256: {
      auto s = json::read_optional_string(v);
      if (!s) return s.error();
      r.sha256 = std::move(*s);
      return std::nullopt;
    }
    // Stands for kSize, the one index left.
    default: return read_optional_u64(v, r.size);
  }
}

std::expected<PlatformRelease, ReadError> read_release(const json::Value& v) {
  return json::read_record<PlatformRelease>(
      v, "struct PlatformRelease",
      [](const json::Value& object) -> std::expected<PlatformRelease, ReadError> {
        json::RecordReader fields(object, kReleaseKeys);
        PlatformRelease r;
        for (;;) {
          auto f = fields.next();
          if (!f) return std::unexpected(f.error());
          if (*f == json::RecordReader::kEnd) break;
          if (auto e = read_release_field(*f, fields.value(), r)) return std::unexpected(*e);
        }
        // Only the address is required; an absent digest or size stays unset.
        if (auto e = fields.require({kUrl})) return std::unexpected(*e);
        return r;
      },
      [](const json::Value& array) -> std::expected<PlatformRelease, ReadError> {
        json::ArrayReader items(array, "struct PlatformRelease with 3 elements");
        PlatformRelease r;
        for (std::size_t field = 0; field < kReleaseKeys.size(); ++field) {
          const json::Value* item = items.next();
          if (item == nullptr) {
            // A short array is an error only when the address is missing; later fields keep their
            // defaults.
            if (field == kUrl) return std::unexpected(items.too_short(field));
            break;
          }
          if (auto e = read_release_field(field, *item, r)) return std::unexpected(*e);
        }
        if (auto e = items.finish()) return std::unexpected(*e);
        return r;
      });
}

std::optional<ReadError> read_platforms(const json::Value& v, UpdateManifest& m) {
  // Null is refused here, unlike for notes or release_date; a manifest without platforms has to
  // leave the key out.
  if (!v.is_object()) return json::invalid_type(v, "a map");
  m.platforms.clear();
  // Entries for other platforms are read just as strictly, so one bad entry fails the whole
  // manifest. Members come in file order, which is why overwriting keeps the later of two equal
  // keys.
  for (const json::Member& member : v.as_object()) {
    auto release = read_release(member.value);
    if (!release) return release.error();
    m.platforms.insert_or_assign(std::string(member.key.view()), std::move(*release));
  }
  return std::nullopt;
}

std::optional<ReadError> read_manifest_field(std::size_t field, const json::Value& v, UpdateManifest& m) {
  switch (field) {
    case kChannel: {
      auto c = read_channel(v);
      if (!c) return c.error();
      m.channel = *c;
      return std::nullopt;
    }
    case kVersion: {
      auto s = json::read_string(v);
      if (!s) return s.error();
      m.version = std::move(*s);
      return std::nullopt;
    }
    case kReleaseDate: {
      auto s = json::read_optional_string(v);
      if (!s) return s.error();
      m.release_date = std::move(*s);
      return std::nullopt;
    }
    case kNotes: {
      auto s = json::read_optional_string(v);
      if (!s) return s.error();
      // Null becomes empty text, so the offer's notes need no separate case for it.
      m.notes = s->value_or(std::string());
      return std::nullopt;
    }
    default: return read_platforms(v, m);
  }
}

}  // namespace

std::string_view channel_text(UpdateChannel channel) noexcept {
  return channel == UpdateChannel::Nightly ? "nightly" : "stable";
}

UpdateChannel channel_from_build_text(std::string_view text) noexcept {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Empty or all-space text means stable, and returning here keeps npos out of the substr below.
  if (first == std::string_view::npos) return UpdateChannel::Stable;
  // For " nightly\n" the first kept index is 1 and the last is 7, so 7 characters remain.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  return platform::equals_ascii_lower(text, "nightly") ? UpdateChannel::Nightly : UpdateChannel::Stable;
}

std::expected<UpdateManifest, ReadError> manifest_from_json(const json::Value& value) {
  return json::read_record<UpdateManifest>(
      value, "struct UpdateManifest",
      [](const json::Value& object) -> std::expected<UpdateManifest, ReadError> {
        json::RecordReader fields(object, kManifestKeys);
        UpdateManifest m;
        for (;;) {
          auto f = fields.next();
          if (!f) return std::unexpected(f.error());
          if (*f == json::RecordReader::kEnd) break;
          if (auto e = read_manifest_field(*f, fields.value(), m)) return std::unexpected(*e);
        }
        // Without a version there is nothing to compare, so it is the one required key.
        if (auto e = fields.require({kVersion})) return std::unexpected(*e);
        return m;
      },
      [](const json::Value& array) -> std::expected<UpdateManifest, ReadError> {
        json::ArrayReader items(array, "struct UpdateManifest with 5 elements");
        UpdateManifest m;
        for (std::size_t field = 0; field < kManifestKeys.size(); ++field) {
          const json::Value* item = items.next();
          if (item == nullptr) {
            // The version has index 1, so an array must reach at least that far: ["stable"] is too
            // short, while one that ends after the version leaves the other fields at their
            // defaults.
            if (field <= kVersion) return std::unexpected(items.too_short(field));
            break;
          }
          if (auto e = read_manifest_field(field, *item, m)) return std::unexpected(*e);
        }
        if (auto e = items.finish()) return std::unexpected(*e);
        return m;
      });
}

std::expected<UpdateManifest, ReadError> read_manifest(std::string_view text) {
  // Keeps the members as the file has them; a parse that merged equal keys would hide a repeated
  // one from the field loop.
  auto value = json::parse_in_file_order(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return manifest_from_json(*value);
}

}  // namespace quarn::update
