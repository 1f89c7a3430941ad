/*
 * Runs one export from a timeline to a finished file: it mixes the audio to a temporary WAV,
 * starts ffmpeg, feeds it NV12 frames through its standard input and moves the result over the
 * output. run_export_job adds stretched audio to the job's buffers, then calls export_sequence,
 * which does the rest and returns either an outcome or an error for run_export_job to log. Frames
 * pass from run_export_frames through a channel to a writer thread, which owns ffmpeg's input
 * pipe. The end has a fixed order: close the channel, join the writer, wait for ffmpeg, check its
 * errors, and only then publish. A cancel is a successful result with `cancelled` set and nothing
 * published.
 */
#include "quarn/encode/export_job.hpp"

#include <cmath>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "export_frames.hpp"
#include "quarn/audio/clip_audio.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/encode/export_writer.hpp"
#include "quarn/encode/sequence_export.hpp"
#include "quarn/encode/wav_mixdown.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/stale_parts.hpp"
#include "quarn/ingest/stretch_job.hpp"
#include "quarn/log/channel.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/render/captions/caption_layer.hpp"
#include "quarn/render/compose/compose.hpp"

namespace quarn::encode {
namespace {

using Clock = std::chrono::steady_clock;

// The format of the job's composed frames. They are converted to YUV again: 8-bit RGB
// would round every blend and clip the colours that the picture's chroma puts outside 0..1.
constexpr gpu::TextureFormat kExportFrameFormat = gpu::TextureFormat::Rgba16Float;

// Deletes the temporary file on every way out, a missing one included.
struct TempFileGuard {
  std::filesystem::path path;
  ~TempFileGuard() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing. After a successful rename the
    // path no longer exists, and removing it does nothing.
    std::filesystem::remove(path, ec);
  }
};

ExportError io_error(IoError e) { return ExportError{.kind = ExportError::Kind::Io, .io = std::move(e)}; }

// Shared by the look for a folder before the first frame and by the failed rename after the last,
// so both read the same to the user.
ExportError not_placed(const std::filesystem::path& output, int code) {
  return io_error(IoError::from_errno(fmt::format("could not move the export to {}", output.string()), code));
}

// On disk before it replaces the earlier file, and the replacement itself too.
std::expected<void, ExportError> publish_output(const std::filesystem::path& part,
                                                const std::filesystem::path& output) {
  // A part that cannot be opened for the sync does not stop the export; only the rename below
  // decides whether publishing failed.
  if (const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  // The rename replaces an earlier file in one step, so a reader of the output finds either the
  // old file or the complete new one. It needs both names on one file system, which is why the
  // part is written beside the output.
  if (::rename(part.c_str(), output.c_str()) != 0) return std::unexpected(not_placed(output, errno));
  // A bare name such as "out.mp4" has no parent path, so the current folder is synced instead.
  platform::sync_folder(output.has_parent_path() ? output.parent_path() : std::filesystem::path("."));
  return {};
}

// A signal takes precedence over the code. A code with its top bit set is printed in hex: -1
// becomes "exit code: 0xffffffff", while 1 stays "exit code: 1".
std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("signal: {}", status.signal);
  const auto code = static_cast<std::uint32_t>(status.code);
  if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", status.code);
}

// Adds to job.buffers the stretched audio of the clips that have a stretch key, before the mixdown
// is given that map. Nothing here fails the export: a clip that lacks something needed, or whose
// stretch does not succeed, is left without an entry.
void prepare_stretch(ExportJob& job) {
  for (const core::Track& track : job.sequence.tracks) {
    for (const core::Clip& clip : track.clips) {
      // The key is also the entry's name in the map, so clips with equal keys are stretched once
      // and a buffer the caller already supplied is kept.
      const auto key = audio::stretch_key(clip, 48000);
      if (!key || job.buffers.contains(*key)) continue;
      const auto* media = clip.media();
      if (!media) continue;
      const auto path = job.media_paths.find(media->source_id);
      const auto source = job.buffers.find(media->source_id);
      if (path == job.media_paths.end() || source == job.buffers.end() || !source->second) continue;
      const std::uint64_t out_frames = clip.timeline_sample_count(48000);
      // Checked before any work is done. For a stereo source the product is four times the frame
      // count, so up to 134,217,728 output frames are accepted, about 46 minutes at 48000.
      if (out_frames * source->second->channels() * 2 > 536'870'912ull) continue;
      const auto paths = job.cache_root ? ingest::export_cache_paths(path->second, *key, *job.cache_root)
                                        : ingest::export_cache_paths(path->second, *key);
      if (!paths) continue;
      ingest::StretchJob stretch{.key = *key,
                                 .pcm_path = paths->pcm,
                                 .header_path = paths->header,
                                 .src_in_frame = media->src_in.to_samples_floor(48000),
                                 .src_out_frame = media->src_out.to_samples_floor(48000),
                                 .out_frames = out_frames,
                                 .source = source->second};
      if (auto done = ingest::run_stretch_job(*source->second, stretch))
        job.buffers[*key] = std::make_shared<const audio::AudioBuffer>(std::move(*done));
    }
  }
}

}  // namespace

ExportRequest ExportRequest::create_default() {
  ExportRequest r;
  r.encoder = h264_encoder_from_env();
  return r;
}

// Leaves ffmpeg_stderr out; run_export_job adds it to the log itself. Ffmpeg and EncoderFailed
// both print `status`, which holds ffmpeg's own line in the first case and the exit status in the
// second.
std::string ExportError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", io.message());
    case Kind::Ffmpeg: return fmt::format("FFmpeg error: {}", status);
    case Kind::Render: return fmt::format("Render error: {}", render.message());
    case Kind::NoVideoStream: return "No video stream found in input";
    case Kind::EncoderFailed: return fmt::format("Encoder process failed with status: {}", status);
    case Kind::UnsupportedPath:
      return fmt::format("The path {} cannot be used: it is not valid Unicode. Choose a different name or folder.",
                         path.string());
    case Kind::OutputIsInput:
      return fmt::format("The output {} is a file this project reads. Choose a different name or folder.",
                         path.string());
  }
  return {};
}

// Refuses a path that is not valid UTF-8 instead of altering it, since an altered name would point
// at a different file.
std::expected<std::string, ExportError> path_to_str_checked(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!platform::is_valid_utf8(text))
    return std::unexpected(ExportError{.kind = ExportError::Kind::UnsupportedPath, .path = path});
  return text;
}

// Returns the first input that is the same file as the output. Device and inode catch hard links
// and symbolic links, but only when both files exist; the comparison of resolved paths also covers
// names that do not exist yet.
std::optional<std::filesystem::path> output_clashes_with(const std::filesystem::path& output,
                                                         const std::vector<std::filesystem::path>& inputs) {
  std::error_code ec;
  const auto canonical_out = std::filesystem::weakly_canonical(output, ec);
  struct stat out_stat {};
  const bool out_exists = ::stat(output.c_str(), &out_stat) == 0;
  for (const auto& input : inputs) {
    struct stat in_stat {};
    if (out_exists && ::stat(input.c_str(), &in_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
        in_stat.st_ino == out_stat.st_ino)
      return input;
    std::error_code ec2;
    const auto canonical_in = std::filesystem::weakly_canonical(input, ec2);
    if (!ec && !ec2 && canonical_in == canonical_out) return input;
  }
  return std::nullopt;
}

// The timeline's length in frames, rounded to the nearest: 10 s at 30000/1001 is 299.7 and gives
// 300, while 0.01 s at 30/1 is 0.3 and gives none.
std::uint64_t export_frame_count(core::Time end, std::uint32_t num, std::uint32_t den) {
  if (den == 0) return 0;
  const double frames = std::round(end.as_secs_f64() * double(num) / double(den));
  // Written as a negation so that NaN, which fails every comparison, gives 0 too.
  if (!(frames > 0.0)) return 0;
  // The constant is 2 to the power 64. A double that large does not fit the result type and
  // casting it would be undefined, so the count saturates first.
  if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Keeps "no adapter" apart from other device failures, so the caller can tell a machine without a
// usable GPU from a request that went wrong.
std::expected<render::GpuContext, render::RenderError> export_gpu_init() {
  auto device = gpu::Device::create_headless();
  if (!device) {
    if (device.error().kind == gpu::ErrorKind::NoAdapter) return std::unexpected(render::RenderError::no_adapter());
    return std::unexpected(render::RenderError::device_request_failed(device.error()));
  }
  return render::GpuContext::from_device(std::move(*device));
}

std::expected<ExportOutcome, ExportError> export_sequence(const core::Sequence& sequence,
                                                          const core::MediaBin& media_bin, video::SourcePool& pool,
                                                          const audio::AudioBufferMap& buffers, ExportRequest request,
                                                          const std::atomic<bool>& cancel,
                                                          ExportProgressSlot& progress) {
  const auto start = Clock::now();
  const std::uint32_t width = sequence.target.resolution.width;
  const std::uint32_t height = sequence.target.resolution.height;
  auto output = path_to_str_checked(request.output);
  if (!output) return std::unexpected(output.error());

  const core::FrameRate rate =
      export_frame_rate(request.target.settings, sequence.target.fps.num, sequence.target.fps.den);
  std::uint64_t frame_count = export_frame_count(core::end_time(sequence), rate.num, rate.den);
  if (request.frame_limit) frame_count = std::min(frame_count, *request.frame_limit);

  // Must come before ffmpeg starts and before anything is published, because the final rename
  // would replace a file the project still reads.
  if (auto clash = output_clashes_with(request.output, request.inputs))
    return std::unexpected(ExportError{.kind = ExportError::Kind::OutputIsInput, .path = request.output});
  // The finished file could not replace a folder (rename does not follow a link at
  // the name, so neither does this look): say so before the first frame, not after
  // the last.
  if (struct stat at{}; ::lstat(request.output.c_str(), &at) == 0 && S_ISDIR(at.st_mode))
    return std::unexpected(not_placed(request.output, EISDIR));

  std::error_code ec;
  const std::filesystem::path temp = request.temp_dir ? *request.temp_dir : std::filesystem::temp_directory_path(ec);
  std::filesystem::create_directories(temp, ec);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const TempFileGuard wav{temp / ingest::export_audio_file_name(pid)};
  auto wav_text = path_to_str_checked(wav.path);
  if (!wav_text) return std::unexpected(wav_text.error());
  // ffmpeg writes beside the output under a temporary name that is moved over the
  // output only once everything succeeded, so a killed, failed or cancelled export
  // leaves an earlier file whole; the note lets the next start find a killed one's.
  const TempFileGuard note{temp / ingest::export_output_note_name(pid)};
  // Declared after the note's guard and so destroyed before it: the part is deleted first, and a
  // process killed between the two still leaves the note that names it.
  const TempFileGuard part{ingest::export_output_part_path(request.output, pid)};
  // Written before ffmpeg is started, so that no part file exists without a note. A note that
  // cannot be written ends the export here.
  if (auto noted = platform::write_file_atomically(note.path, part.path.string()); !noted)
    return std::unexpected(io_error(IoError::plain(noted.error().message())));

  // The overlays' device and first patches are made beside the mixdown and the
  // encoder's start; any other GPU object by the first frame that needs it.
  const render::CaptionLayer captions(request.captions);
  // Declared after `captions`, which its worker borrows: on every return the destructor joins the
  // worker before the captions are destroyed.
  ExportGpu gpu(width, height, kExportFrameFormat, kExportReadbackSlots);
  if (frame_count > 0)
    gpu.start_for_overlays({sequence, media_bin, captions}, export_frame_time(0, rate.num, rate.den));

  ExportOutcome outcome;
  // A GIF gets no mixdown. For the other containers, a mixdown of zero frames makes the arguments
  // below say that there is no audio.
  if (request.target.container != core::Container::Gif) {
    auto frames = write_mixdown_wav(sequence, request.sample_rate, request.channels, buffers, *wav_text);
    if (!frames) return std::unexpected(io_error(frames.error()));
    outcome.audio_frames = *frames;
  }

  const Args args = ffmpeg_export_args(request.target, request.encoder, part.path.string(), width, height, rate.num,
                                       rate.den, outcome.audio_frames != 0, *wav_text);
  auto command = ffmpeg::ffmpeg_command(args);
  if (!command) return std::unexpected(io_error(IoError::plain(command.error().message())));
  // Frames go in through standard input. Standard error is piped as well and has to be drained
  // while ffmpeg runs, or a full pipe would block it.
  command->stdin_mode = platform::Stdio::Pipe;
  command->stdout_mode = platform::Stdio::Null;
  command->stderr_mode = platform::Stdio::Pipe;
  // A child still running when this function leaves is killed and reaped by its handle.
  auto child = platform::spawn(*command);
  if (!child) return std::unexpected(io_error(IoError::from_errno("could not start ffmpeg", child.error().code)));
  std::optional<std::future<std::string>> stderr_text;
  if (auto reader = ffmpeg::spawn_ffmpeg_stderr_reader(child->take_stderr())) stderr_text = std::move(*reader);
  // Waits until the reader has seen the end of ffmpeg's standard error, so call it once ffmpeg has
  // ended or been killed. The text can be taken only once; after that the future is no longer
  // valid and a later error is returned without it.
  auto with_stderr = [&](ExportError e) {
    if (stderr_text && stderr_text->valid()) e.ffmpeg_stderr = stderr_text->get();
    return e;
  };

  FrameBufferPool frame_buffers;  // outlives the writer and the decode thread
  auto channel = log::make_channel<FrameBuffer>(kExportWriterQueue);
  // Optional so that WriterJoin can destroy the sender early, which is what closes the channel.
  std::optional<log::Sender<FrameBuffer>> sender(std::move(channel.sender));
  // Set by the writer thread without a lock, so read it only after the join.
  std::expected<void, WriteError> written;
  std::thread writer;
  try {
    writer = std::thread(
        [&written, &frame_buffers, frames = std::move(channel.receiver), pipe = child->take_stdin()]() mutable {
          written = export_writer_loop(std::move(frames), std::move(pipe), &frame_buffers);
        });
  } catch (const std::system_error& e) {
    child->kill();
    return std::unexpected(io_error(IoError::from_errno("could not start the export writer", e.code().value())));
  }
  // Whatever way the loop ends, the writer sees the channel close and closes the pipe.
  struct WriterJoin {
    std::optional<log::Sender<FrameBuffer>>& sender;
    std::thread& thread;
    // The sender goes first: the writer leaves its loop when the channel closes, and joining it
    // with the channel open could wait forever. A second call, as from the destructor after an
    // explicit finish, does nothing.
    void finish() {
      sender.reset();
      if (thread.joinable()) thread.join();
    }
    ~WriterJoin() { finish(); }
  } join{sender, writer};

  // A failed read-back must not leave ffmpeg running: its standard error only ends
  // when it does, and the child's handle reaps it on the way out.
  auto stop_running = [&](ExportError e) {
    join.finish();
    child->kill();
    return with_stderr(std::move(e));
  };

  // The pool is touched here because the decode thread has it to itself once run_export_frames
  // begins. Its counters may include earlier use by the caller, so they are noted now and
  // subtracted at the end.
  pool.recent_budget = 0;
  const std::uint64_t decoded_before = pool.frames_decoded;
  const double decode_seconds_before = pool.decode_seconds;
  // The matrix code switches between heights 719 (code 0) and 720 (code 1). `start` was taken on
  // entry, so the published elapsed time includes the mixdown and ffmpeg's start.
  const ExportFrameContext frames{.sequence = sequence,
                                  .media_bin = media_bin,
                                  .pool = pool,
                                  .gpu = gpu,
                                  .buffers = frame_buffers,
                                  .captions = captions,
                                  .frame_count = frame_count,
                                  .rate = rate,
                                  .matrix = std::uint8_t(height > 719 ? 1 : 0),
                                  .cancel = cancel,
                                  .progress = progress,
                                  .start = start};
  // Success here does not mean that every frame was sent: a cancel and a writer that ended early
  // also return without an error, and are sorted out below.
  if (auto ran = run_export_frames(frames, *sender, outcome); !ran) return std::unexpected(stop_running(ran.error()));

  // Needed before the wait: ffmpeg finishes its file only when its input ends, and the pipe is
  // closed by the writer. It also makes `written` readable.
  join.finish();
  auto status = child->wait();
  if (!status)
    return std::unexpected(
        with_stderr(io_error(IoError::from_errno("could not wait for ffmpeg", status.error().code))));
  // ffmpeg's own reason ("No space left on device") says more than the broken pipe or
  // the exit code it leaves us; it names the output, not the temporary it wrote.
  auto with_reason = [&](ExportError e) {
    // Without a usable line the error keeps its own kind and status. Otherwise the kind changes to
    // Ffmpeg, so that message() shows the line.
    if (std::string line = ffmpeg::last_error_line(e.ffmpeg_stderr); !line.empty()) {
      const std::string temp_text = part.path.string();
      for (auto at = line.find(temp_text); at != std::string::npos; at = line.find(temp_text, at))
        line.replace(at, temp_text.size(), request.output.string());
      e.kind = ExportError::Kind::Ffmpeg;
      e.status = std::move(line);
    }
    return e;
  };
  // Looked at before the exit status, since an ffmpeg that dies early usually causes both
  // failures. It is reported even after a cancel.
  if (!written)
    return std::unexpected(
        with_reason(with_stderr(io_error(IoError::from_errno("could not write to ffmpeg", written.error().code)))));
  // After a cancel the exit status does not matter, because the file is not going to be published.
  if (!status->success() && !outcome.cancelled) {
    return std::unexpected(with_reason(
        with_stderr(ExportError{.kind = ExportError::Kind::EncoderFailed, .status = exit_status_text(*status)})));
  }
  if (!outcome.cancelled) {
    // ffmpeg 5.1 exits with success when it could not finish the file (a full disk
    // while it writes the trailer) and says so only on its standard error.
    ExportError said = with_stderr(ExportError{.kind = ExportError::Kind::EncoderFailed, .status = "exit code: 0"});
    // The status given above, "exit code: 0", is shown only if no error line can be picked out of
    // the text.
    if (said.ffmpeg_stderr.find("Error writing trailer") != std::string::npos ||
        said.ffmpeg_stderr.find("Error closing file") != std::string::npos)
      return std::unexpected(with_reason(std::move(said)));
  }
  // A cancelled export skips this, and the guard deletes its part file, so an earlier output stays
  // as it was.
  if (!outcome.cancelled) {
    if (auto placed = publish_output(part.path, request.output); !placed) return std::unexpected(placed.error());
  }
  // The counts are unsigned, so a counter that had dropped below its starting value would wrap to
  // a huge number; it gives 0 instead.
  outcome.frames_decoded = pool.frames_decoded >= decoded_before ? pool.frames_decoded - decoded_before : 0;
  outcome.decode_seconds = std::max(0.0, pool.decode_seconds - decode_seconds_before);
  outcome.elapsed = Clock::now() - start;
  const double elapsed = to_seconds(outcome.elapsed);
  const double fps = double(rate.num) / double(rate.den);
  // Seconds of video written per second spent: 300 frames at 30 fps are 10 s, and taking 5 s for
  // them gives 2.0. A zero elapsed time or rate gives 0 rather than a division by zero.
  outcome.realtime_factor = elapsed > 0.0 && fps > 0.0 ? double(outcome.frames_written) / fps / elapsed : 0.0;
  return outcome;
}

// Takes the job by value, so the stretched buffers can be added and the request moved out.
// `cancel` and `progress` must be set; the pool may be null, and then a local one serves for this
// call.
std::expected<ExportOutcome, ExportError> run_export_job(ExportJob job) {
  if (job.prepare_stretch) prepare_stretch(job);
  video::SourcePool fallback_pool(core::Time::create(1, 1000));
  video::SourcePool& pool = job.pool ? *job.pool : fallback_pool;
  auto result = export_sequence(job.sequence, job.media_bin, pool, job.buffers, std::move(job.request), *job.cancel,
                                *job.progress);
  if (result) return result;
  // The error is both logged and returned. ffmpeg's text is appended to the log when there is any,
  // because message() does not carry it. A cancelled export has returned above and is not logged
  // as a failure.
  if (result.error().ffmpeg_stderr.empty())
    log::log_failure("Export failed", result.error());
  else
    log::report_failure("Export failed",
                        fmt::format("{}\nffmpeg said:\n{}", result.error().message(), result.error().ffmpeg_stderr));
  return result;
}

}  // namespace quarn::encode
