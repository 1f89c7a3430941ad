#pragma once
// Where the speech models live and which are installed. The installed test and the
// sizes read file metadata only, so the pages that show them may ask every frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/transcribe/models/catalogue.hpp"
#include "quarn/transcribe/models/model_error.hpp"

namespace quarn::transcribe {

// The cache root's "models" folder; not created here.
[[nodiscard]] std::filesystem::path speech_models_dir();
// `models_dir`/"ggml-{id}.bin".
[[nodiscard]] std::filesystem::path speech_model_path(const std::filesystem::path& models_dir,
                                                      const SpeechModelSpec& entry);
// Installed: a regular file (not a symbolic link, not a folder) that is not empty.
// Any error reading its metadata counts as not installed.
[[nodiscard]] bool speech_model_status(const std::filesystem::path& models_dir, const SpeechModelSpec& entry);
// The installed model's path; UnknownModel for an id not in the catalogue (the
// empty one too), NotDownloaded for one not installed.
[[nodiscard]] std::expected<std::filesystem::path, ModelError> pick_speech_model(
    const std::filesystem::path& models_dir, std::string_view id);
// The entry with its file's length, when installed.
[[nodiscard]] std::optional<std::pair<SpeechModelSpec, std::uint64_t>> speech_model_disk_size(
    const std::filesystem::path& models_dir, const SpeechModelSpec& entry);
[[nodiscard]] std::uint64_t installed_models_bytes(const std::filesystem::path& models_dir);
// One (entry, installed) per catalogue entry, in catalogue order.
[[nodiscard]] std::vector<std::pair<SpeechModelSpec, bool>> speech_model_rows(const std::filesystem::path& models_dir);
// Removes the model file; one that is not there counts as removed.
[[nodiscard]] std::expected<void, ModelError> delete_speech_model(const std::filesystem::path& models_dir,
                                                                  const SpeechModelSpec& entry);

// The settings' caption_model when the catalogue has it, else "small.en". An
// unknown id is warned about once per id per run, however often it is read.
[[nodiscard]] std::string resolve_caption_model();
[[nodiscard]] std::string resolve_caption_model(std::string_view stored);

}  // namespace quarn::transcribe
