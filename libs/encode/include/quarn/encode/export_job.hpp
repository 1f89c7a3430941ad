#pragma once
// The export job: the sequence's mix into a temporary WAV, every frame decoded on a
// thread of its own and either handed on as its planes (one full-frame picture as it
// is) or composed on a GPU device of the job's own and converted to NV12, then
// streamed into `ffmpeg`'s standard input by a writer thread, with progress after each
// frame and a cancel flag honoured between frames.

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
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/core/captions/pages.hpp"
#include "quarn/core/document/export_target.hpp"
#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/encode/export_settings.hpp"
#include "quarn/encode/io_error.hpp"
#include "quarn/render/gpu_context.hpp"
#include "quarn/render/render_error.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::encode {

struct ExportRequest {
  std::optional<std::uint64_t> frame_limit;
  std::filesystem::path output = "out.mp4";
  std::optional<std::filesystem::path> temp_dir;  // none: the system's temporary folder
  core::ExportTarget target;
  std::uint64_t channels = 2;
  std::uint32_t sample_rate = 48000;
  H264Encoder encoder = H264Encoder::X264;
  // Files the job reads (sources, their cache files, the project file): `-y` would
  // truncate one of them while the job still reads it.
  std::vector<std::filesystem::path> inputs;
  // The sequence's caption pages as they stood when the export started; burnt in
  // when enabled.
  core::CaptionPageSet captions = core::CaptionPageSet::create();

  // Reads the encoder from the environment once.
  static ExportRequest create_default();
};

struct ExportProgress {
  std::uint64_t frames_written = 0;
  std::uint64_t frame_count = 0;
  std::chrono::nanoseconds elapsed{0};
};

class ExportProgressSlot {
 public:
  void publish(const ExportProgress& progress) {
    std::lock_guard lock(mutex_);
    value_ = progress;
  }
  [[nodiscard]] ExportProgress read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  ExportProgress value_;
};

struct ExportOutcome {
  double decode_seconds = 0.0;
  std::uint64_t frames_decoded = 0;
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t frames_written = 0;
  std::uint64_t audio_frames = 0;
  double realtime_factor = 0.0;
  std::uint64_t layers_skipped = 0;
  double compose_seconds = 0.0;
  double readback_seconds = 0.0;
  double write_seconds = 0.0;
  bool cancelled = false;
};

struct ExportError {
  enum class Kind { Io, Ffmpeg, Render, NoVideoStream, EncoderFailed, UnsupportedPath, OutputIsInput };
  Kind kind = Kind::Io;
  IoError io{};
  render::RenderError render{};
  std::string status{};  // EncoderFailed: "exit code: 3"
  std::filesystem::path path{};
  std::string ffmpeg_stderr{};  // what `ffmpeg` said, for the log only

  [[nodiscard]] std::string message() const;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ExportJob {
  ExportRequest request;
  std::unique_ptr<video::SourcePool> pool;
  core::Sequence sequence;
  audio::AudioBufferMap buffers;
  std::map<std::string, std::filesystem::path> media_paths;
  core::MediaBin media_bin;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ExportProgressSlot> progress = std::make_shared<ExportProgressSlot>();
  bool prepare_stretch = false;
  std::optional<std::filesystem::path> cache_root;  // none: the configured cache root
};

// The job thread's body: the outcome, or the failure (logged here; its `message()`
// is the text shown).
[[nodiscard]] std::expected<ExportOutcome, ExportError> run_export_job(ExportJob job);

[[nodiscard]] std::expected<ExportOutcome, ExportError> export_sequence(
    const core::Sequence& sequence, const core::MediaBin& media_bin, video::SourcePool& pool,
    const audio::AudioBufferMap& buffers, ExportRequest request, const std::atomic<bool>& cancel,
    ExportProgressSlot& progress);

[[nodiscard]] std::expected<render::GpuContext, render::RenderError> export_gpu_init();

[[nodiscard]] std::expected<std::string, ExportError> path_to_str_checked(const std::filesystem::path& path);

// The files among `inputs` that `output` is (same device and inode, or the same
// canonical path); none when it is none of them.
[[nodiscard]] std::optional<std::filesystem::path> output_clashes_with(
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

// round(end x num / den), halves away from zero, saturated.
[[nodiscard]] std::uint64_t export_frame_count(core::Time end, std::uint32_t num, std::uint32_t den);

}  // namespace quarn::encode
