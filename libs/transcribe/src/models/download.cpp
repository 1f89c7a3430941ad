/*
 * Fetches one model so that the final name appears only after the bytes are written, flushed and
 * matched. Body bytes go from the HTTPS sink through BodyWriter's buffer, which also feeds the
 * digest, into the PartFile, whose destructor cleans up unless kept() was called. The order at the
 * end is fixed: last flush, fdatasync, close, digest comparison, rename, folder sync. In the
 * background form the thread and the UI share the progress value under its mutex and the atomic
 * cancel flag.
 */
#include "quarn/transcribe/models/download.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/platform/net/https.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/platform/sha256.hpp"
#include "quarn/transcribe/models/model_files.hpp"

namespace quarn::transcribe {
namespace fs = std::filesystem;
namespace net = platform::net;
namespace {

// One buffer of this size is reused for every write.
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr std::uint64_t kWriteBackStep = 16 << 20;

std::error_code last_error() { return {errno, std::generic_category()}; }

// The part file: created once the final response has arrived, removed on every
// path that does not end in the rename.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  ~PartFile() {
    // True only between a successful create() and kept(), so a name this object never opened, or
    // one already renamed away, is left alone.
    if (!made_) return;
    fd_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  [[nodiscard]] bool create() {
    // O_TRUNC empties a leftover of the same name, so the file starts level with the digest.
    fd_ = platform::Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    made_ = fd_.valid();
    return made_;
  }
  [[nodiscard]] const platform::Fd& fd() const noexcept { return fd_; }
  [[nodiscard]] const fs::path& path() const noexcept { return path_; }
  // release() comes first so that fd_ cannot close the same number again; the result matters
  // because a late write error can show up at close.
  [[nodiscard]] bool close() { return ::close(fd_.release()) == 0; }
  void kept() noexcept { made_ = false; }

 private:
  fs::path path_;
  platform::Fd fd_;
  bool made_ = false;
};

// What the body passes through on its way to the part file.
class BodyWriter {
 public:
  BodyWriter(PartFile& file, const SpeechModelSpec& entry, const std::atomic<bool>& cancel,
             const DownloadProgressFn& progress)
      : file_(file), entry_(entry), cancel_(cancel), progress_(progress) {
    buffer_.reserve(kWriteBuffer);
    // A misbehaving server may not fill the disk before the digest could say so.
    limit_ = entry.size_bytes > std::numeric_limits<std::uint64_t>::max() / 2
                 ? std::numeric_limits<std::uint64_t>::max()
                 : entry.size_bytes * 2;
  }

  bool on_response() {
    if (file_.create()) return true;
    failure_ = ModelError::io("create", file_.path(), last_error());
    return false;
  }

  bool on_body(std::span<const std::byte> bytes) {
    if (cancel_.load()) {
      failure_ = ModelError::cancelled();
      return false;
    }
    received_ += bytes.size();
    // For tiny.en the limit is 155,409,430 bytes; a body of exactly that length passes here and is
    // left to the digest comparison.
    if (received_ > limit_) {
      failure_ = ModelError::download(
          fmt::format("the server sent more than {} bytes for a model of {} bytes", limit_, entry_.size_bytes));
      return false;
    }
    // A chunk is split where the buffer fills: with 1,048,000 bytes held and 1,000 arriving, 576
    // complete this write and 424 wait for the next. The last partial buffer stays until
    // download_speech_model calls flush().
    while (!bytes.empty()) {
      const std::size_t take = std::min(kWriteBuffer - buffer_.size(), bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (buffer_.size() == kWriteBuffer && !flush()) return false;
    }
    return true;
  }

  // Writes what the buffer holds, digesting it on the way.
  bool flush() {
    if (buffer_.empty()) return true;
    digest_.update(buffer_);
    if (!platform::write_all(file_.fd(), buffer_)) {
      failure_ = ModelError::io("write", file_.path(), last_error());
      return false;
    }
    written_ += buffer_.size();
    buffer_.clear();
    // Starting the write-back as the file grows leaves the final flush little to wait for.
    if (written_ - synced_ >= kWriteBackStep) {
      (void)::sync_file_range(file_.fd().get(), static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                              SYNC_FILE_RANGE_WRITE);
      // Moves on whatever the call returned, because that was just a head start; fdatasync does
      // the flush that counts.
      synced_ = written_;
    }
    if (progress_) progress_(written_, entry_.size_bytes);
    return true;
  }

  // Call after the last flush(), or the buffered tail is missing from the digest.
  [[nodiscard]] std::string digest_text() { return hex_lower(digest_.finish()); }
  [[nodiscard]] const std::optional<ModelError>& failure() const noexcept { return failure_; }

 private:
  PartFile& file_;
  const SpeechModelSpec& entry_;
  const std::atomic<bool>& cancel_;
  const DownloadProgressFn& progress_;
  std::vector<std::byte> buffer_;
  platform::Sha256 digest_;
  std::uint64_t received_ = 0, written_ = 0, synced_ = 0, limit_ = 0;
  std::optional<ModelError> failure_;
};

// Makes the new name itself durable; a failure is ignored because the model is already in place.
void sync_folder(const fs::path& folder) {
  const platform::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
}

}  // namespace

ModelHost ModelHost::standard() {
  ModelHost host;
  host.base_url = std::string(speech_model_base_url());
  return host;
}

ModelDownloadResult download_speech_model(const fs::path& models_dir, const SpeechModelSpec& entry,
                                          const std::atomic<bool>& cancel, const DownloadProgressFn& progress,
                                          const ModelHost& host) {
  const fs::path model = speech_model_path(models_dir, entry);
  // A non-empty file under the final name is taken as complete without being digested again.
  if (speech_model_status(models_dir, entry)) return model;
  std::error_code ec;
  fs::create_directories(models_dir, ec);
  if (ec) return std::unexpected(ModelError::io("create", models_dir, ec));

  // Sharing the model's folder keeps the rename within one file system, where it replaces the name
  // in one step; the pid keeps two processes from writing the same part file.
  PartFile file(models_dir / fmt::format("ggml-{}.bin.part-{}", entry.id, ::getpid()));
  BodyWriter writer(file, entry, cancel, progress);
  net::HttpsSink sink{
      .on_response = [&](const net::HttpsResponse&) { return writer.on_response(); },
      .on_body = [&](std::span<const std::byte> bytes) { return writer.on_body(bytes); },
  };
  net::HttpsRequest request;
  request.url = fmt::format("{}/ggml-{}.bin", host.base_url, entry.id);
  request.connect_timeout = host.connect_timeout;
  request.low_speed_bytes = host.low_speed_bytes;
  request.low_speed_time = host.low_speed_time;
  request.ca_file = host.ca_file;
  request.cancel = &cancel;
  if (auto got = net::https_get(request, sink); !got) {
    // When the writer stopped the transfer, the real cause is here; the transfer's own error would
    // hide it.
    if (writer.failure()) return std::unexpected(*writer.failure());
    if (got.error().kind == net::HttpsError::Kind::Cancelled) return std::unexpected(ModelError::cancelled());
    return std::unexpected(ModelError::download(got.error().message()));
  }
  if (!writer.flush()) return std::unexpected(*writer.failure());
  // Comes before the rename, so that a power cut cannot leave the final name on unwritten
  // contents.
  if (::fdatasync(file.fd().get()) != 0) return std::unexpected(ModelError::io("flush", file.path(), last_error()));
  if (!file.close()) return std::unexpected(ModelError::io("close", file.path(), last_error()));

  std::string computed = writer.digest_text();
  if (computed != entry.sha256)
    return std::unexpected(
        ModelError::checksum_mismatch(std::string(entry.id), std::string(entry.sha256), std::move(computed)));
  if (::rename(file.path().c_str(), model.c_str()) != 0)
    return std::unexpected(ModelError::io("rename", file.path(), last_error()));
  file.kept();
  sync_folder(models_dir);
  return model;
}

DownloadStart start_model_download(std::optional<ModelDownloadJob>& slot, const SpeechModelSpec& entry,
                                   fs::path models_dir, ModelHost host) {
  // A finished job counts too, until the owner empties the slot.
  if (slot) return DownloadStart::AlreadyRunning;
  ModelDownloadJob job;
  job.entry = entry;
  job.progress->value = DownloadProgress{0, entry.size_bytes};
  // Holds copies and shared pointers, nothing of `job` itself, which is moved into the slot while
  // the thread may already be running.
  auto body = [entry, models_dir = std::move(models_dir), host = std::move(host), cancel = job.cancel,
               shared = job.progress]() -> ModelDownloadResult {
    const auto report = [&](std::uint64_t downloaded, std::uint64_t total) {
      std::lock_guard lock(shared->mutex);
      shared->value = DownloadProgress{downloaded, total};
    };
    return download_speech_model(models_dir, entry, *cancel, report, host);
  };
  if (!log::spawn_named_worker(job.worker, kModelDownloadThread, std::move(body))) return DownloadStart::CouldNotStart;
  slot.emplace(std::move(job));
  return DownloadStart::Started;
}

void cancel_model_download(const ModelDownloadJob& job) noexcept { job.cancel->store(true); }

float model_download_progress(const ModelDownloadJob& job) {
  std::lock_guard lock(job.progress->mutex);
  const DownloadProgress p = job.progress->value;
  if (p.total == 0) return 0.0f;
  // The writer accepts up to twice the size, so 150 bytes of 100 would give 1.5 without the min.
  return std::min(1.0f, static_cast<float>(p.downloaded) / static_cast<float>(p.total));
}

}  // namespace quarn::transcribe
