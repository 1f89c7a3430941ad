/*
 * Draws the controls for speech models and the texts that describe their size and speed. The row
 * action only fills in a request for the caller to carry out later, and the choice list changes
 * the caller's string, while the Cancel button acts on the running job at once. Items are logged
 * right after they are drawn, because the log call refers to the last item.
 */
#include "quarn/ui/panes/widgets/speech_models.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

constexpr float kProgressWidth = 200.0f;

bool logged_button(const char* text, const std::string& log_label) {
  const bool clicked = ImGui::Button(text);
  log_last_item(log_label, {}, false);
  return clicked;
}

}  // namespace

// Uses binary units and changes to GB at 1024 MB: 1610612736 bytes are 1536 MB, shown as "1.5 GB",
// while 52428800 bytes show as "50 MB".
std::string speech_model_size_text(std::uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1048576.0;
  return mb >= 1024.0 ? fmt::format("{:.1f} GB", mb / 1024.0) : fmt::format("{:.0f} MB", mb);
}

std::string speech_model_speed_text(float speed) { return fmt::format("{:.1f}x realtime", speed); }

std::string speech_models_on_disk_text(std::uint64_t bytes) {
  return fmt::format("{} on disk, not counted in the cache figure above.", speech_model_size_text(bytes));
}

void speech_model_row_action(const transcribe::SpeechModelSpec& entry, bool installed, bool download_running,
                             SpeechModelRequests& requests) {
  // Every row has the same button texts, so the model's id keeps their ImGui ids apart. It is
  // passed as begin and end, which needs no terminating zero.
  ImGui::PushID(entry.id.data(), entry.id.data() + entry.id.size());
  if (installed) {
    if (logged_button("Delete", fmt::format("{}.delete", entry.id))) requests.remove = entry;
  } else {
    ImGui::BeginDisabled(download_running);
    // Tests download_running again beside the disabled state, so no request is made while a
    // download runs.
    if (logged_button("Download", fmt::format("{}.download", entry.id)) && !download_running) requests.download = entry;
    ImGui::EndDisabled();
  }
  ImGui::PopID();
}

void model_download_row(const transcribe::ModelDownloadJob& job) {
  const float fraction = transcribe::model_download_progress(job);
  ImGui::PushID("model_download");
  // A null overlay shows the percentage.
  ImGui::ProgressBar(fraction, ImVec2(kProgressWidth, 0.0f), nullptr);
  log_last_item("model_download.progress", {}, false);
  ImGui::SameLine();
  const std::string label(job.entry.label);
  ImGui::TextUnformatted(label.c_str());
  ImGui::SameLine();
  if (logged_button("Cancel", "model_download.cancel")) transcribe::cancel_model_download(job);
  ImGui::PopID();
}

// Returns true only when the click picks a different model; clicking the current one leaves choice
// alone. Models not yet downloaded can be chosen too.
bool speech_model_choice_list(const std::filesystem::path& models_dir, std::string& choice) {
  bool changed = false;
  for (const auto& [entry, installed] : transcribe::speech_model_rows(models_dir)) {
    const std::string text = installed ? std::string(entry.label) : fmt::format("{} (not downloaded)", entry.label);
    const bool current = entry.id == choice;
    ImGui::PushID(entry.id.data(), entry.id.data() + entry.id.size());
    const bool clicked = ImGui::Selectable(text.c_str(), current);
    log_last_item(text, {}, current);
    ImGui::PopID();
    if (clicked && !current) {
      choice = std::string(entry.id);
      changed = true;
    }
  }
  return changed;
}

}  // namespace quarn::ui
