// What the speech-model widgets' requests do to the application.
#include <fmt/format.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/widgets/speech_models.hpp"

namespace quarn::ui {

// Starts the download in the background job held by jobs.model_download and reports the outcome
// only in the status line. AlreadyRunning writes nothing, so whatever message is showing stays
// there.
void start_model_download(core::EditorState& edit, JobState& jobs, const transcribe::SpeechModelSpec& entry,
                          transcribe::ModelHost host) {
  switch (
      transcribe::start_model_download(jobs.model_download, entry, transcribe::speech_models_dir(), std::move(host))) {
    case transcribe::DownloadStart::Started: edit.status_line = fmt::format("Downloading {}\u2026", entry.label); break;
    case transcribe::DownloadStart::CouldNotStart:
      edit.status_line = fmt::format("Could not start the {} download", entry.label);
      break;
    case transcribe::DownloadStart::AlreadyRunning: break;
  }
}

// A failed delete returns before the "Deleted" message, so the status line keeps the reported
// reason.
void delete_speech_model_command(core::EditorState& edit, const transcribe::SpeechModelSpec& entry) {
  if (auto removed = transcribe::delete_speech_model(transcribe::speech_models_dir(), entry); !removed) {
    edit.status_line = log::report_failure_display("Could not delete model", removed.error().message());
    return;
  }
  edit.status_line = fmt::format("Deleted {}", entry.label);
}

// Carries out what the widgets put into the requests. Each optional is tested by itself, so
// several can run in one call, in the order download, remove, choice. The first two write the
// status line, so with both set the text of the removal can replace that of the download.
void run_speech_model_requests(core::EditorState& edit, JobState& jobs, const SpeechModelRequests& requests) {
  if (requests.download) start_model_download(edit, jobs, *requests.download);
  if (requests.remove) delete_speech_model_command(edit, *requests.remove);
  if (requests.choice) core::settings::set_caption_model(*requests.choice);
}

}  // namespace quarn::ui
