#pragma once
// The records of the background jobs that the frame loop collects: what each thread
// hands back and the handles the application keeps. The jobs themselves are started
// by the parts that need them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/core/document/transcript.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/encode/proxy_transcode.hpp"
#include "quarn/log/channel.hpp"
#include "quarn/log/worker.hpp"
#include "quarn/transcribe/models/download.hpp"
#include "quarn/transcribe/worker.hpp"
#include "quarn/ui/app/ingest_records.hpp"

namespace quarn::encode {
class ExportProgressSlot;
}

namespace quarn::ui {

// `options` for a job the frame loop collects: its thread asks for a repaint once its
// end can be collected, so that the end is drawn at once rather than at the next poll
// of the job's progress.
[[nodiscard]] log::SpawnOptions woken_on_end(log::SpawnOptions options = {}) noexcept;

// A job's shared cancel flag: the job stops at its next check with "canceled".
struct CancelFlag {
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  void cancel() const noexcept { flag->store(true); }
  [[nodiscard]] bool cancelled() const noexcept { return flag->load(); }
};

struct ExportSummary {
  std::uint64_t frames_written = 0;
  std::string output_path;
  double speed = 0.0;  // relative to real time
  bool cancelled = false;
};
struct ExportFailure {
  std::string text;
  [[nodiscard]] const std::string& message() const noexcept { return text; }
};
using ExportOutcome = std::variant<ExportSummary, ExportFailure>;

struct ExportJob {
  log::WorkerSlot<ExportOutcome> worker;
  std::filesystem::path output_path;
  CancelFlag cancel;
  std::shared_ptr<encode::ExportProgressSlot> export_progress;  // frames, count and elapsed time; none: not started
};

// A filmstrip thread hands back its ".thumbs" file; every failure is dropped.
using FilmstripOutcome = std::optional<std::filesystem::path>;

// The transcription worker's events, as the frame loop reads them.
using TranscriptionStarted = transcribe::TranscribeStarted;
using TranscriptionProgress = transcribe::TranscribeProgress;
using TranscriptionFinished = transcribe::TranscribeDone;
using TranscriptionFailure = transcribe::TranscribeFailed;
using TranscriptionCancelled = transcribe::TranscribeCancelled;
using TranscriptionEvent = transcribe::TranscribeEvent;

// The running speech-model download: its catalogue entry, shared progress, cancel
// flag and thread.
using ModelDownload = transcribe::ModelDownloadJob;

struct LoudnessGain {
  std::string clip_id;
  float gain_db = 0.0f;
  bool held = false;  // limited to keep the true peak at -1 dBTP
};

// A proxy chunk by its index and decimation, ordered by chunk, then decimation.
using ProxyChunkKey = std::pair<std::int64_t, std::uint32_t>;

// A finished proxy: its file and where it sits on the source's time line.
struct ReadyProxyChunk {
  std::filesystem::path path;
  core::Time start;
  core::Time duration;
};

// A chunk whose transcode failed, with the quality tag it was made with.
struct ProxyFailure {
  std::string media_id;
  std::int64_t chunk = 0;
  std::uint32_t decimation = 1;
  std::string quality_tag;
  friend auto operator<=>(const ProxyFailure&, const ProxyFailure&) = default;
};

// Why a proxy job published no file: it was cancelled, or the transcode or the
// publishing rename failed (the failure's text in `detail`).
struct ProxyJobError {
  enum class Kind { Canceled, Failed };
  Kind kind = Kind::Failed;
  std::string detail;
  // "canceled", else the failure's text.
  [[nodiscard]] std::string message() const { return kind == Kind::Canceled ? "canceled" : detail; }
};

// A proxy job hands back the published proxy file, or why there is none.
using ProxyJobResult = std::expected<std::filesystem::path, ProxyJobError>;

// A proxy transcode of one chunk of a source.
struct ProxyJob {
  log::WorkerSlot<ProxyJobResult> worker;
  std::int64_t chunk = 0;
  std::uint32_t decimation = 1;
  std::shared_ptr<encode::ProxyProgress> progress = std::make_shared<encode::ProxyProgress>();
  std::filesystem::path partial_output;
  core::Time placement_start;  // the chunk on the source's time line
  core::Time placement_duration;
  CancelFlag cancel;
  // Whether the preview reads the growing part file, how far it was told the file
  // reaches and when it was last told.
  bool opened_as_partial = false;
  core::Time extent_at_last_opening;
  std::optional<std::chrono::steady_clock::time_point> last_opened;
};

}  // namespace quarn::ui
