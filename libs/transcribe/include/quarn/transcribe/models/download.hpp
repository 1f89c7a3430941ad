#pragma once
// Downloading a speech model: one streamed HTTPS GET into a part file
// "ggml-{id}.bin.part-{pid}", digested as it is written, flushed, compared with the
// catalogue's digest and renamed into place. A download runs on the thread
// "quarn-model-download", one at a time; the UI reads its progress and may cancel it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/log/worker.hpp"
#include "quarn/transcribe/models/catalogue.hpp"
#include "quarn/transcribe/models/model_error.hpp"

namespace quarn::transcribe {

// Where models are fetched from and how patiently.
struct ModelHost {
  std::string base_url;                          // "https://...", no trailing slash
  std::optional<std::filesystem::path> ca_file;  // tests only
  std::chrono::seconds connect_timeout{20};
  // Slower than `low_speed_bytes` a second for `low_speed_time` is a dead transfer.
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};

  // The build's model host.
  [[nodiscard]] static ModelHost standard();
};

struct DownloadProgress {
  std::uint64_t downloaded = 0;  // bytes written so far
  std::uint64_t total = 0;       // the entry's size_bytes
};

// Bytes written so far and the entry's size, after each write.
using DownloadProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;
using ModelDownloadResult = std::expected<std::filesystem::path, ModelError>;

// The model's path: at once when it is installed, else after a download whose digest
// matched. Every failure removes the part file; a body longer than twice the entry's
// size ends with the download error.
[[nodiscard]] ModelDownloadResult download_speech_model(const std::filesystem::path& models_dir,
                                                        const SpeechModelSpec& entry, const std::atomic<bool>& cancel,
                                                        const DownloadProgressFn& progress,
                                                        const ModelHost& host = ModelHost::standard());

// The running download the application holds.
struct ModelDownloadJob {
  struct SharedProgress {
    std::mutex mutex;
    DownloadProgress value;
  };
  SpeechModelSpec entry;
  std::shared_ptr<SharedProgress> progress = std::make_shared<SharedProgress>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  log::WorkerSlot<ModelDownloadResult> worker;
};

inline constexpr std::string_view kModelDownloadThread = "quarn-model-download";

enum class DownloadStart { Started, AlreadyRunning, CouldNotStart };

// Starts the download thread into `slot` unless a job is already there; when the
// thread cannot start, the slot stays empty.
DownloadStart start_model_download(std::optional<ModelDownloadJob>& slot, const SpeechModelSpec& entry,
                                   std::filesystem::path models_dir, ModelHost host = ModelHost::standard());
// The thread sees it before its next read.
void cancel_model_download(const ModelDownloadJob& job) noexcept;
// min(1, downloaded ÷ total); 0 while the total is 0.
[[nodiscard]] float model_download_progress(const ModelDownloadJob& job);

}  // namespace quarn::transcribe
