#pragma once
// The speech-model widgets shared by the Speech models page of the settings window
// and the Captions pane: a row's action cell, the running download's row and the
// entries of the model choice, with the size and speed texts they show. Clicks are
// recorded as requests; the page runs them after drawing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarn/transcribe/models/catalogue.hpp"
#include "quarn/transcribe/models/download.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct JobState;

// "{:.0f} MB" of bytes ÷ 2^20, or "{:.1f} GB" of that ÷ 1024 from 1024 MB on.
[[nodiscard]] std::string speech_model_size_text(std::uint64_t bytes);
// "{:.1f}x realtime".
[[nodiscard]] std::string speech_model_speed_text(float speed);
// "{size} on disk, not counted in the cache figure above."
[[nodiscard]] std::string speech_models_on_disk_text(std::uint64_t bytes);

// What the page's widgets asked for this frame.
struct SpeechModelRequests {
  std::optional<transcribe::SpeechModelSpec> download;
  std::optional<transcribe::SpeechModelSpec> remove;
  std::optional<std::string> choice;  // a newly chosen model id
};

// "Delete" for an installed entry; else "Download", enabled only while no download
// runs. Logged as "{id}.delete" / "{id}.download".
void speech_model_row_action(const transcribe::SpeechModelSpec& entry, bool installed, bool download_running,
                             SpeechModelRequests& requests);
// A 200-point progress bar with its percentage, the model's label and "Cancel"
// (logged as "model_download.cancel"), which cancels the job.
void model_download_row(const transcribe::ModelDownloadJob& job);
// The "Model" combo's entries: each catalogue label, "{} (not downloaded)" when not
// installed, the current choice selected. True when another entry was clicked; its
// id is then in `choice`.
bool speech_model_choice_list(const std::filesystem::path& models_dir, std::string& choice);

// Starts the download unless one runs; the status line says "Downloading {}…", or
// "Could not start the {} download" when the thread could not start.
void start_model_download(core::EditorState& edit, JobState& jobs, const transcribe::SpeechModelSpec& entry,
                          transcribe::ModelHost host = transcribe::ModelHost::standard());
// Removes the model; "Deleted {label}", or "Could not delete model: {error}".
void delete_speech_model_command(core::EditorState& edit, const transcribe::SpeechModelSpec& entry);
// After drawing: the download, the deletion and a newly chosen model (saved as the
// settings' caption_model).
void run_speech_model_requests(core::EditorState& edit, JobState& jobs, const SpeechModelRequests& requests);

}  // namespace quarn::ui
