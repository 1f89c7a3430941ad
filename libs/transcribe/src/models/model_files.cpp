/*
 * Decides from file metadata which catalogue models are present, keeping no record of its own. The
 * status, size, list and pick functions all go through installed_length, so they agree on what
 * counts as installed; nothing is digested here. Paths come from speech_model_path, which the
 * downloader uses too, so both look for the same name. The caption setting is resolved against the
 * catalogue and not the disk, so the id it gives may still need a download.
 */
#include "quarn/transcribe/models/model_files.hpp"

#include <mutex>
#include <set>

#include <fmt/core.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/log/log.hpp"

namespace quarn::transcribe {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "quarn_ui::app::captions";

// The length of an installed model; none for anything else, a link included.
std::optional<std::uint64_t> installed_length(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the name itself; status would follow a link and report its target as a
  // regular file.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t length = fs::file_size(path, ec);
  if (ec || length == 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// True the first time an id is seen in this run.
bool first_time_unknown(std::string_view id) {
  // Shared by all callers for the life of the process, hence the lock.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  std::lock_guard lock(mutex);
  // The transparent std::less<> finds a string_view without building a string, which matters on a
  // read made every frame.
  if (seen.contains(id)) return false;
  seen.emplace(id);
  return true;
}

}  // namespace

fs::path speech_models_dir() { return core::settings::cache_root() / "models"; }

fs::path speech_model_path(const fs::path& models_dir, const SpeechModelSpec& entry) {
  return models_dir / fmt::format("ggml-{}.bin", entry.id);
}

bool speech_model_status(const fs::path& models_dir, const SpeechModelSpec& entry) {
  return installed_length(speech_model_path(models_dir, entry)).has_value();
}

std::expected<fs::path, ModelError> pick_speech_model(const fs::path& models_dir, std::string_view id) {
  const SpeechModelSpec* entry = find_speech_model(id);
  if (entry == nullptr) return std::unexpected(ModelError::unknown_model(std::string(id)));
  if (!speech_model_status(models_dir, *entry)) return std::unexpected(ModelError::not_downloaded(std::string(id)));
  return speech_model_path(models_dir, *entry);
}

std::optional<std::pair<SpeechModelSpec, std::uint64_t>> speech_model_disk_size(const fs::path& models_dir,
                                                                                const SpeechModelSpec& entry) {
  const auto length = installed_length(speech_model_path(models_dir, entry));
  if (!length) return std::nullopt;
  return std::pair{entry, *length};
}

std::uint64_t installed_models_bytes(const fs::path& models_dir) {
  std::uint64_t sum = 0;
  // Files outside the catalogue, part files among them, are not counted.
  for (const auto& entry : speech_model_catalogue())
    if (const auto size = speech_model_disk_size(models_dir, entry)) sum += size->second;
  return sum;
}

std::vector<std::pair<SpeechModelSpec, bool>> speech_model_rows(const fs::path& models_dir) {
  std::vector<std::pair<SpeechModelSpec, bool>> rows;
  for (const auto& entry : speech_model_catalogue()) rows.emplace_back(entry, speech_model_status(models_dir, entry));
  return rows;
}

// Also takes away a link or an empty folder of that name, which speech_model_status reports as not
// installed; a folder with contents gives an Io error.
std::expected<void, ModelError> delete_speech_model(const fs::path& models_dir, const SpeechModelSpec& entry) {
  const fs::path path = speech_model_path(models_dir, entry);
  std::error_code ec;
  (void)fs::remove(path, ec);  // a missing file is no error here
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ModelError::io("remove", path, ec));
  return {};
}

std::string resolve_caption_model(std::string_view stored) {
  // An empty setting is unknown too, and is warned about once like the rest.
  if (const SpeechModelSpec* entry = find_speech_model(stored)) return std::string(entry->id);
  // The Cache page and the Captions pane read this every frame they are shown.
  if (first_time_unknown(stored)) log::warn(kTarget, "unknown caption model {}; using the default", stored);
  return std::string(kDefaultSpeechModelId);
}

std::string resolve_caption_model() { return resolve_caption_model(core::settings::settings_snapshot().caption_model); }

}  // namespace quarn::transcribe
