// Loading a project file: parse, version check, migration on the value tree, the
// typed read, then the conversions of older content. A load never yields a partial
// project.

#include "quarn/core/document/project_load.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/shorts.hpp"
#include "quarn/core/json/reader.hpp"

namespace quarn::core {

namespace fs = std::filesystem;
using json::Member;
using json::Value;

std::string ProjectLoadError::message() const {
  switch (kind) {
    case Kind::Json: return fmt::format("JSON serialization error: {}", read.message());
    case Kind::UnsupportedSchemaVersion:
      return fmt::format("Unsupported schema version: found {}, current is {}", found, current);
    case Kind::Migration: return fmt::format("Schema migration error: {}", detail);
  }
  return {};
}

std::string ProjectLoadError::debug() const {
  switch (kind) {
    case Kind::Json: return fmt::format("Json({:?})", read.message());
    case Kind::UnsupportedSchemaVersion:
      return fmt::format("UnsupportedSchemaVersion {{ found: {}, current: {} }}", found, current);
    case Kind::Migration: return fmt::format("Migration({:?})", detail);
  }
  return {};
}

std::uint32_t schema_version_of(const Value& root) {
  const Value* v = root.find("schema_version");
  if (v == nullptr || v->kind() != json::Kind::Unsigned) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(v->as_unsigned(), std::numeric_limits<std::uint32_t>::max()));
}

namespace {

// Sets `key` in an object kept in key-byte order, replacing an earlier value.
void put(Value& object, std::string key, Value value) {
  const std::span<Member> members = object.as_object();
  auto at = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, const std::string& k) { return m.key < k; });
  if (at != members.end() && at->key == key) {
    at->value = std::move(value);
    return;
  }
  // An object holds exactly its members: a new one means a new object.
  json::Object grown;
  grown.reserve(members.size() + 1);
  grown.insert(grown.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(at));
  grown.push_back(Member{std::move(key), std::move(value), {}});
  grown.insert(grown.end(), std::make_move_iterator(at), std::make_move_iterator(members.end()));
  object = Value::object(std::move(grown));
}

// Version 0 had no version key and could lack the media bin and the settings.
void migrate_0_to_1(Value& root) {
  if (!root.is_object()) return;
  put(root, "schema_version", Value::unsigned_integer(1));
  if (root.find("media_bin") == nullptr) {
    json::Object bin;
    bin.push_back(Member{"items", Value::object({}), {}});
    put(root, "media_bin", Value::object(std::move(bin)));
  }
  if (root.find("settings") == nullptr) put(root, "settings", Value::object({}));
}

[[nodiscard]] json::ReadError load_refusal(std::string message) { return json::ReadError{std::move(message), {}}; }

// Values that the editing code later treats as guarantees, refused here so that no
// file can reach one of its contract checks (a media clip's source span is one:
// trimming and splitting rebuild clips through `Clip::create`).
[[nodiscard]] std::optional<json::ReadError> check_loaded(const Project& project) {
  for (const Sequence& seq : project.sequences) {
    for (const Track& track : seq.tracks) {
      for (const Clip& clip : track.clips) {
        const MediaContent* m = clip.media();
        if (m != nullptr && m->src_out < m->src_in) {
          return load_refusal(
              fmt::format("invalid value: clip `{}` has src_out before src_in, expected src_out >= src_in", clip.id));
        }
      }
    }
    for (const TextOverlay& o : seq.overlays) {
      if (o.time_range.duration.num < 0) {
        return load_refusal(
            fmt::format("invalid value: overlay `{}` has a negative duration, "
                        "expected a duration >= 0",
                        o.id));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<Value, ProjectLoadError> migrate_project(Value tree, std::uint32_t from, std::uint32_t to) {
  std::uint32_t v = from;
  while (v < to) {
    if (v != 0) {
      return std::unexpected(
          ProjectLoadError::migration(fmt::format("No migration defined from schema version {}", v)));
    }
    migrate_0_to_1(tree);
    v = 1;
  }
  return tree;
}

std::expected<Project, ProjectLoadError> Project::from_json_str(std::string_view text) {
  auto tree = json::parse_value_tree(text);
  if (!tree) return std::unexpected(ProjectLoadError::json_error(std::move(tree.error())));
  // An array root is the positional form; it carries no version to check.
  if (!tree->is_array()) {
    const std::uint32_t version = schema_version_of(*tree);
    if (version > kCurrentSchemaVersion) {
      return std::unexpected(ProjectLoadError::unsupported_schema_version(version, kCurrentSchemaVersion));
    }
    if (version < kCurrentSchemaVersion) {
      auto migrated = migrate_project(std::move(*tree), version, kCurrentSchemaVersion);
      if (!migrated) return std::unexpected(std::move(migrated.error()));
      *tree = std::move(*migrated);
    }
  }
  auto project = Project::from_json_value(*tree);
  if (!project) return std::unexpected(ProjectLoadError::json_error(std::move(project.error())));
  if (auto refused = check_loaded(*project)) return std::unexpected(ProjectLoadError::json_error(*refused));
  // The array form skips the version check, and a save writes what the project holds.
  project->schema_version = kCurrentSchemaVersion;
  for (Sequence& seq : project->sequences) {
    seq.reseed_next_id();
    normalize_lanes(seq);
    migrate_legacy_overlays(seq);
    // The overlays brought their own ids; a later id must not repeat one.
    seq.reseed_next_id();
  }
  MediaBin::fix_up_after_load(*project);
  return std::move(*project);
}

namespace {

// The file name without its last extension, when it is usable as an id.
std::string image_base_name(const std::string& path) {
  const fs::path p(path);
  std::string stem = p.stem().string();
  if (stem.empty() || stem == "." || stem == "..") return "image";
  return stem;
}

}  // namespace

void MediaBin::fix_up_after_load(Project& project) {
  std::unordered_map<std::string, std::string> by_path;
  for (const auto& [id, item] : project.media_bin.items) {
    if (item.origin.is_file()) by_path.emplace(item.file_path, id);
  }
  std::vector<MediaItem> made;
  std::unordered_set<std::string> made_ids;
  auto free_id = [&](const std::string& id) { return !project.media_bin.items.contains(id) && !made_ids.contains(id); };
  for (Sequence& seq : project.sequences) {
    for (Track& track : seq.tracks) {
      const bool has_image = std::any_of(track.clips.begin(), track.clips.end(), [](const Clip& c) {
        const auto* t = std::get_if<TitleContent>(&c.content);
        return t != nullptr && !t->title.kind.is_text();
      });
      if (!has_image) continue;  // leave shared clip lists unshared
      for (Clip& clip : track.clips.mut()) {
        const auto* t = std::get_if<TitleContent>(&clip.content);
        if (t == nullptr || t->title.kind.is_text()) continue;
        const std::string path = *t->title.kind.image_path;
        std::string id;
        if (auto it = by_path.find(path); it != by_path.end()) {
          id = it->second;
        } else {
          const std::string base = image_base_name(path);
          id = base;
          for (std::uint64_t n = 2; !free_id(id); ++n) id = fmt::format("{}-{}", base, n);
          MediaItem item;
          item.id = id;
          item.file_path = path;
          item.origin = MediaOrigin::file();
          item.duration = t->length;
          item.has_video = true;
          item.has_audio = false;
          item.kind = MediaKind::Still;
          made_ids.insert(id);
          made.push_back(std::move(item));
          by_path.emplace(path, id);
        }
        const Anchor anchor = t->title.anchor;
        const Time length = t->length;
        clip.content = StillContent{StillRef{id, anchor}, length};
      }
    }
  }
  for (MediaItem& item : made) project.media_bin.insert(std::move(item));
}

}  // namespace quarn::core
