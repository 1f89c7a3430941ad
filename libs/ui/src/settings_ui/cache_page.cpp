// The Cache page: what the cache holds and may hold, where it lives, and the speech
// models kept beside it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/cache.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/widgets/speech_models.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/settings_ui/budget_text.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
namespace settings = core::settings;

constexpr float kBudgetWidth = 160.0f;
constexpr ImU32 kPathColour = IM_COL32(150, 160, 170, 255);
constexpr ImU32 kRefusedColour = IM_COL32(255, 140, 130, 255);
constexpr const char* kCacheUsageThread = "quarn-cache-use";

void in_use_row(Editor& app) {
  const std::uint64_t bytes = cache_usage_for_page(app.jobs, app.media, std::chrono::steady_clock::now());
  ImGui::AlignTextToFramePadding();
  text(fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9));
  ImGui::SameLine();
  if (button("Clear", {}, "Delete every cached proxy, waveform and filmstrip. They rebuild as media is reopened.")
          .clicked)
    clear_cache(app);
}

// Wrapped like a hint, so that a long typed text cannot widen the window.
void refused_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kRefusedColour);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x, kHintMinWrap));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  log_last_item(text, {}, false);
}

// What the budget control asks for: a new budget in bytes, or why typed text was
// refused.
struct BudgetChoice {
  std::optional<std::uint64_t> bytes;
  std::optional<BudgetTextError> refused;
};

// The budget as a drag of one whole gigabyte per point, showing the stored bytes as
// they are; a double click (or a Ctrl+click) types into it instead, read by
// `parse_budget_text` on Enter. The typing state lives in the toolkit's storage, like
// its own drags keep theirs.
BudgetChoice budget_control(std::uint64_t bytes) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID typing = ImGui::GetID("##cache-budget-typing");
  ImGui::SetNextItemWidth(kBudgetWidth);
  const std::string shown = format_budget_text(bytes);
  if (storage->GetBool(typing)) {
    const ImGuiID focused = ImGui::GetID("##cache-budget-focused");
    const bool focused_before = storage->GetBool(focused);
    if (!focused_before) ImGui::SetKeyboardFocusHere();
    // The exact bytes, so that Enter on the untouched text keeps them.
    char buffer[64] = {};
    exact_budget_text(bytes).copy(buffer, sizeof buffer - 1);
    const bool entered = ImGui::InputText("##cache-budget-text", buffer, sizeof buffer,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    log_last_item("cache-budget-text", {}, false);
    if (ImGui::IsItemActive()) storage->SetBool(focused, true);
    if (entered || (focused_before && !ImGui::IsItemActive())) {
      storage->SetBool(typing, false);
      storage->SetBool(focused, false);
      if (entered) {
        auto typed = parse_budget_text(buffer);
        if (!typed) return {.bytes = std::nullopt, .refused = std::move(typed.error())};
        return {.bytes = *typed, .refused = std::nullopt};
      }
    }
    return {};
  }
  // A budget past the drag's range shows as it is and is dragged from its end.
  constexpr std::uint32_t min = 0, max = kMaxBudgetDragGigabytes;
  const auto whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / kBytesPerGigabyte, max));
  std::uint32_t dragged = whole;
  const bool changed = ImGui::DragScalar("##cache-budget", ImGuiDataType_U32, &dragged, 1.0f, &min, &max, shown.c_str(),
                                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  log_last_item("cache-budget", {}, false);
  const bool wants_typing = ImGui::IsItemHovered() && (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ||
                                                       (ImGui::IsItemClicked() && ImGui::GetIO().KeyCtrl));
  if (wants_typing) storage->SetBool(typing, true);
  if (changed && dragged != whole)
    return {.bytes = std::uint64_t(dragged) * kBytesPerGigabyte, .refused = std::nullopt};
  return {};
}

// Why the last typed budget was refused, kept in the toolkit's storage like the
// typing state, while the page stays open: a page not drawn in the frame before
// forgets it.
std::optional<BudgetTextError> remembered_refusal(std::optional<BudgetTextError> now, bool accepted) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID kind = ImGui::GetID("##cache-budget-refused");
  const ImGuiID drawn = ImGui::GetID("##cache-budget-drawn");
  const int frame = ImGui::GetFrameCount();
  if (storage->GetInt(drawn, -2) != frame - 1 || accepted) storage->SetInt(kind, 0);
  storage->SetInt(drawn, frame);
  if (now) storage->SetInt(kind, static_cast<int>(now->kind));
  const int stored = storage->GetInt(kind, 0);
  if (stored == 0) return std::nullopt;
  return BudgetTextError{static_cast<BudgetTextError::Kind>(stored)};
}

void budget_row(JobState& jobs, MediaState& media, const settings::Settings& snapshot) {
  const std::uint64_t stored = snapshot.cache.budget_bytes;
  const BudgetChoice choice = budget_control(stored);
  if (choice.bytes && *choice.bytes != stored) {
    settings::set_cache_budget(*choice.bytes);
    // The reaper runs now for the new budget instead of waiting out its spacing.
    jobs.cache_reaper_started.reset();
    schedule_cache_reaper(jobs, media);
  }
  if (const auto refused = remembered_refusal(choice.refused, choice.bytes.has_value()))
    refused_text(refused->message());
  ui_hint_text("Least recently used media is dropped first. Whatever the open project needs is never dropped.");
}

void location_row(Editor& app, const settings::Settings& snapshot) {
  const fs::path folder = settings::cache_root();
  const std::string shown = platform::to_display_text(folder.native());
  ImFont* mono = font(FontFace::monospace, kHintSize);
  if (mono) ImGui::PushFont(mono);
  ImGui::PushStyleColor(ImGuiCol_Text, kPathColour);
  ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
  ImGui::PopStyleColor();
  if (mono) ImGui::PopFont();
  log_last_item("cache-location", {}, false);

  if (button("Change\xe2\x80\xa6").clicked) {
    auto dialogs = platform::make_subprocess_file_dialogs({});
    auto picked = dialogs->pick_folder("Cache folder", folder);
    if (!picked)
      app.edit.status_line = picked.error().message();
    else if (*picked)
      change_cache_dir(app, **picked);
  }
  if (snapshot.cache.dir) {
    ImGui::SameLine();
    if (button("Use default").clicked) change_cache_dir(app, std::nullopt);
  }
  ui_hint_text(
      "Moving this does not carry the old cache across \xe2\x80\x94 it is left where it is, and everything rebuilds on "
      "demand.");
}

void speech_models(core::EditorState& edit, JobState& jobs) {
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::Separator();
  strong_text("Speech models", kBodyTextSize);
  ui_hint_text(
      "Used for automatic captions. Downloaded once and shared by every project on this machine; deleting one only "
      "costs a re-download.");
  ImGui::Dummy(ImVec2(0, 6));

  const fs::path models_dir = transcribe::speech_models_dir();
  const std::string in_use = transcribe::resolve_caption_model();
  const bool downloading = jobs.model_download.has_value();
  SpeechModelRequests requests;
  if (begin_settings_grid("settings-models", 6.0f, 4)) {
    for (const auto& [entry, installed] : transcribe::speech_model_rows(models_dir)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const std::string label(entry.label);
      const bool selected = entry.id == in_use;
      ImGui::PushID(entry.id.data(), entry.id.data() + entry.id.size());
      if (ImGui::RadioButton(label.c_str(), selected) && !selected) requests.choice = std::string(entry.id);
      log_last_item(label, {}, selected);
      ImGui::PopID();
      ImGui::TableNextColumn();
      small_coloured_text(speech_model_size_text(entry.size_bytes), kHintColour);
      ImGui::TableNextColumn();
      small_coloured_text(speech_model_speed_text(entry.speed), kHintColour);
      ImGui::TableNextColumn();
      speech_model_row_action(entry, installed, downloading, requests);
    }
    end_settings_grid();
  }
  if (jobs.model_download) {
    ImGui::Dummy(ImVec2(0, 6));
    model_download_row(*jobs.model_download);
  }
  ImGui::Dummy(ImVec2(0, 6));
  small_coloured_text(speech_models_on_disk_text(transcribe::installed_models_bytes(models_dir)), kHintColour);
  ui_hint_text(
      "The model weights are downloaded from the whisper.cpp project's page on Hugging Face. Their authors release "
      "them under the MIT licence; they are not licensed by the makers of Quarn.");
  // After the whole list, so that no row is drawn from a state its own click changed.
  run_speech_model_requests(edit, jobs, requests);
}

}  // namespace

std::uint64_t cache_usage_for_page(JobState& jobs, MediaState& media, std::chrono::steady_clock::time_point now) {
  auto exit = log::watch_worker_exit(jobs.cache_usage);
  if (auto* done = std::get_if<log::WorkerFinished<std::uint64_t>>(&exit)) media.cache_size = done->value;
  auto& measured = media.cache_measured;
  // A clock that went back gives a negative span, which is not a whole second.
  const bool due = !measured || now - *measured >= std::chrono::seconds(1);
  // The instant is the start of the walk, so a walk longer than a second is not
  // followed by another at once; the figure shown meanwhile is the last one.
  if (due && !jobs.cache_usage.running() &&
      log::spawn_named_worker(jobs.cache_usage, kCacheUsageThread, [] { return measure_cache_usage(); }))
    measured = now;
  return media.cache_size.value_or(0);
}

void cache_page_ui(Editor& app) {
  const settings::Settings snapshot = settings::settings_snapshot();
  if (begin_settings_grid("settings-cache")) {
    settings_grid_row("In use");
    in_use_row(app);
    settings_grid_row("Budget");
    budget_row(app.jobs, app.media, snapshot);
    settings_grid_row("Location");
    location_row(app, snapshot);
    end_settings_grid();
  }
  speech_models(app.edit, app.jobs);
}

}  // namespace quarn::ui
