/*
 * Builds the thumbnail strip of one source in the cache and returns its path. A moving source goes
 * through an ffmpeg child that writes an MJPEG stream, which is then cut into frames; a still is
 * decoded, shrunk with a triangle filter and stored as a single PNG frame. Both ways write a part
 * file first and rename it onto the final name, so a reader never finds a half-written strip
 * there. The job entry point holds a lock per cache key around the check for an existing strip and
 * the build.
 */
#include "quarn/ingest/filmstrip_job.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <stb/stb_image_write.h>
#include <unistd.h>

#include <fmt/format.h>

#include "key_lock.hpp"
#include "quarn/assets/still.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/mapped_file.hpp"
#include "quarn/platform/process.hpp"
#include "remove_quietly.hpp"
#include "thumb_strip_io.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

namespace {

// Swaps the last extension: "abc.thumbs" with suffix "mjpeg" in process 42 gives
// "abc.part-42.mjpeg". The part stays in the final file's folder, so the later rename does not
// cross file systems. The process id keeps processes apart; threads of one process rely on the
// build lock.
fs::path part_path(const fs::path& final_path, std::string_view suffix) {
  fs::path p = final_path;
  p.replace_extension(fmt::format("part-{}.{}", ::getpid(), suffix));
  return p;
}

// An existing file at `to` is replaced in one step.
std::expected<void, ThumbStripError> rename_onto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(strip_io_error(ec.message()));
  return {};
}

// Returns early on any failure and leaves its part files where they are; extract_thumb_strip
// clears them away.
std::expected<fs::path, ThumbStripError> extract_thumbnails_with_ffmpeg(
    const fs::path& source, const fs::path& final_path, const fs::path& mjpeg_part, const fs::path& thumbs_part,
    const ThumbStripParams& params, FilmstripHold* hold) {
  std::error_code ec;
  // Fails early when the source does not exist. The absolute path also starts with a slash, so
  // ffmpeg cannot take a file name such as "pipe:x" for a protocol.
  const fs::path canonical = fs::canonical(source, ec);
  if (ec) return std::unexpected(strip_io_error(fmt::format("{}: {}", source.string(), ec.message())));
  auto command = ffmpeg::ffmpeg_command(thumbnail_ffmpeg_args(canonical, mjpeg_part, params));
  if (!command) return std::unexpected(strip_io_error(command.error().message()));
  command->stdout_mode = platform::Stdio::Null;
  command->stderr_mode = platform::Stdio::Pipe;
  // Nobody waits on a strip: the frames drawn meanwhile come first.
  command->priority = platform::Priority::Background;
  auto child = platform::spawn(*command);
  if (!child) return std::unexpected(strip_io_error(child.error().message()));
  // Standard output goes nowhere, so reading standard error to its end cannot stall
  // the child; a child left running on any way out is killed and reaped by `Child`.
  std::string stderr_text;
  {
    // The entry lives only while standard error is read, and must be gone before wait() reaps the
    // child: its destructor may still send SIGCONT, and after reaping the process id could belong
    // to another process. While the hold is on, the stopped child keeps this read waiting.
    const FilmstripHold::Entry held(hold, *child);
    stderr_text = ffmpeg::read_ffmpeg_stderr(child->take_stderr(), ffmpeg::kStderrLimit);
  }
  auto status = child->wait();
  if (!status) return std::unexpected(strip_io_error(status.error().message()));
  if (!status->success()) {
    // A child ended by a signal has no exit code of its own, so the field stays empty then.
    return std::unexpected(
        ThumbStripError{.kind = ThumbStripError::Kind::FfmpegFailed,
                        .exit_code = status->signal == 0 ? std::optional<int>(status->code) : std::nullopt,
                        .stderr_text = std::move(stderr_text)});
  }
  auto stream = platform::MappedFile::open(mjpeg_part);
  if (!stream) return std::unexpected(strip_io_error(stream.error().message()));
  const std::vector<ByteRange> ranges = split_mjpeg_frames(stream->bytes());
  if (ranges.empty())
    return std::unexpected(ThumbStripError{.kind = ThumbStripError::Kind::NoFrames, .detail = source.string()});
  // These spans point into the mapped stream, so `stream` must stay open until the strip is
  // written.
  std::vector<std::span<const std::byte>> frames;
  frames.reserve(ranges.size());
  for (const ByteRange& r : ranges) frames.push_back(stream->bytes().subspan(r.begin, r.end - r.begin));
  // The first frame's size is recorded for the whole strip.
  auto size = jpeg_frame_size(frames.front());
  if (!size) return std::unexpected(size.error());
  // The same replacement of 0 by 1 as in thumbnail_ffmpeg_args, so the strip records the interval
  // that ffmpeg was given.
  const std::uint32_t interval = params.interval_us == 0 ? 1 : params.interval_us;
  if (auto w = write_thumb_strip(thumbs_part, size->width, size->height, interval, frames); !w) {
    return std::unexpected(w.error());
  }
  if (auto r = rename_onto(thumbs_part, final_path); !r) return std::unexpected(r.error());
  return final_path;
}

// The triangle filter's weights of the source samples around each output sample;
// widened by the reduction ratio when shrinking, so every source sample counts.
struct Taps {
  std::vector<std::uint32_t> first;  // per output sample
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `count` each, back to back; `start` gives the first
  std::vector<std::size_t> start;
};

// Both sizes must be above zero. Going from 4 samples to 2, the ratio is 2 and output 0 has its
// centre at 1.0. Samples 0 to 2 are taken with raw weights 0.75, 0.75 and 0.25, which divided by
// their sum of 1.75 become about 0.43, 0.43 and 0.14.
Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  Taps t;
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float scale = std::max(ratio, 1.0f);
  const float support = scale;  // the triangle's support of 1 times the widening
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(centre - support));
    const auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    // The range is cut to the source's edges but keeps at least one sample, since `hi` is held
    // above `lo`.
    const std::int64_t lo = std::clamp<std::int64_t>(left, 0, in - 1);
    const std::int64_t hi = std::clamp<std::int64_t>(right, lo + 1, in);
    t.first.push_back(static_cast<std::uint32_t>(lo));
    t.count.push_back(static_cast<std::uint32_t>(hi - lo));
    t.start.push_back(t.weights.size());
    float sum = 0.0f;
    for (std::int64_t i = lo; i < hi; ++i) {
      const float x = std::abs((static_cast<float>(i) - centre + 0.5f) / scale);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    for (std::size_t k = t.start.back(); k < t.weights.size(); ++k) {
      // Dividing by the sum makes the weights add up to 1, so edge pixels that lost part of their
      // taps are not darkened. If every weight is 0, the samples share equally.
      t.weights[k] = sum > 0.0f ? t.weights[k] / sum : 1.0f / static_cast<float>(hi - lo);
    }
  }
  return t;
}

// Clamped before the cast, as converting a float outside the byte range is undefined.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

std::vector<std::string> thumbnail_ffmpeg_args(const fs::path& canonical_source, const fs::path& mjpeg_part,
                                               const ThumbStripParams& params) {
  // An interval of 0 would divide by zero in the rate filter. 500000 microseconds gives
  // fps=1000000/500000, two pictures a second.
  const std::uint32_t interval = params.interval_us == 0 ? 1 : params.interval_us;
  // Heights below 3 become 2, and the -2 in the scale filter lets ffmpeg pick an even width that
  // keeps the aspect ratio.
  const std::uint32_t height = params.height < 3 ? 2 : params.height;
  // Only key frames reach the filter, and the rate filter holds each picture back
  // until the next one says how long it lasts; at the end of the input it drops the
  // last one unless told to pass it, which left a clip with one key frame no strip.
  return {"-skip_frame",
          "nokey",
          "-protocol_whitelist",
          "file",
          "-i",
          canonical_source.string(),
          "-an",
          "-vf",
          fmt::format("fps=1000000/{}:eof_action=pass,scale=-2:{}", interval, height),
          "-q:v",
          fmt::format("{}", params.quality),
          "-f",
          "mjpeg",
          mjpeg_part.string()};
}

// The MJPEG part is removed whatever happens. The strip's part is removed only on failure, because
// success has already renamed it.
std::expected<fs::path, ThumbStripError> extract_thumb_strip(const fs::path& source, const fs::path& final_path,
                                                             const ThumbStripParams& params, FilmstripHold* hold) {
  const fs::path mjpeg_part = part_path(final_path, "mjpeg");
  const fs::path thumbs_part = part_path(final_path, "thumbs");
  auto result = extract_thumbnails_with_ffmpeg(source, final_path, mjpeg_part, thumbs_part, params, hold);
  remove_quietly(mjpeg_part);
  if (!result) remove_quietly(thumbs_part);
  return result;
}

// Works in two passes, first down the columns into `mid`, then along the rows, which costs far
// fewer products than one pass over both directions. `rgba` must hold at least width * height * 4
// bytes and no side may be 0. The four channels are filtered independently, alpha like the
// colours.
std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t out_width, std::uint32_t out_height) {
  const Taps rows = triangle_taps(height, out_height);
  // Kept as floats, so rounding happens once, at the end, and not after each pass.
  std::vector<float> mid(std::size_t{width} * out_height * 4);
  for (std::uint32_t y = 0; y < out_height; ++y) {
    const float* w = rows.weights.data() + rows.start[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
          const std::size_t sy = rows.first[y] + k;
          sum += w[k] * static_cast<float>(rgba[(sy * width + x) * 4 + c]);
        }
        mid[(std::size_t{y} * width + x) * 4 + c] = sum;
      }
    }
  }
  const Taps cols = triangle_taps(width, out_width);
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
  for (std::uint32_t y = 0; y < out_height; ++y) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
      // Each output column has its own run of weights, found through `start` because the runs
      // differ in length.
      const float* w = cols.weights.data() + cols.start[x];
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < cols.count[x]; ++k) {
          sum += w[k] * mid[(std::size_t{y} * width + cols.first[x] + k) * 4 + c];
        }
        out[(std::size_t{y} * out_width + x) * 4 + c] = to_byte(sum);
      }
    }
  }
  return out;
}

std::expected<fs::path, ThumbStripError> write_still_thumb_strip(const fs::path& final_path,
                                                                 std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 const ThumbStripParams& params) {
  std::uint64_t needed = 0;
  // Two 32-bit sides always fit in 64 bits, but the four bytes per pixel may not. A buffer longer
  // than needed is accepted and its tail ignored.
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &needed) ||
      __builtin_mul_overflow(needed, std::uint64_t{4}, &needed) || rgba.size() < needed) {
    return std::unexpected(ThumbStripError{.kind = ThumbStripError::Kind::Corrupt});
  }
  const std::uint32_t th = std::max<std::uint32_t>(1, params.height);
  // Keeps the aspect ratio, rounding down: 1920 x 1080 at a height of 72 gives 1920 * 72 / 1080 =
  // 128. A very narrow picture still gets one column, and the inner maximum avoids dividing by a
  // height of 0.
  const std::uint64_t tw64 = std::max<std::uint64_t>(1, std::uint64_t{width} * th / std::max<std::uint64_t>(1, height));
  const auto tw = static_cast<std::uint32_t>(std::min<std::uint64_t>(tw64, std::numeric_limits<std::uint32_t>::max()));
  std::vector<std::uint8_t> picture;
  if (width == 0 || height == 0) {
    // An empty picture has nothing to sample, so it becomes a fully transparent thumbnail rather
    // than reaching the filter, which needs sides above 0.
    picture.assign(std::size_t{tw} * th * 4, 0);
  } else if (width == tw && height == th) {
    picture.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(needed));
  } else {
    picture = resize_triangle(rgba, width, height, tw, th);
  }
  std::vector<std::byte> png;
  // The encoder hands over its output through a C callback, which cannot capture, so the vector
  // travels as the context pointer and each piece is appended to it.
  const int ok = stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::byte>*>(context);
        const auto* bytes = static_cast<const std::byte*>(data);
        out->insert(out->end(), bytes, bytes + size);
      },
      &png, static_cast<int>(tw), static_cast<int>(th), 4, picture.data(), static_cast<int>(tw * 4));
  if (ok == 0) return std::unexpected(strip_io_error("the PNG encoder failed"));
  const fs::path part = part_path(final_path, "thumbs");
  const std::span<const std::byte> frames[1] = {png};
  auto written = write_thumb_strip(part, static_cast<std::uint16_t>(std::min<std::uint32_t>(tw, 65535)),
                                   static_cast<std::uint16_t>(std::min<std::uint32_t>(th, 65535)),
                                   std::max<std::uint32_t>(1, params.interval_us), frames);
  // Renamed only after a complete write; a failure of either step ends in the same cleanup below.
  if (written) written = rename_onto(part, final_path);
  if (!written) {
    remove_quietly(part);
    return std::unexpected(written.error());
  }
  return final_path;
}

// The hooks run on the calling thread, and `hooks.hold` matters only for moving sources, as a
// still starts no child.
std::expected<fs::path, FilmstripJobError> extract_filmstrip_job(const fs::path& source, FilmstripSource kind,
                                                                 const fs::path& cache_root,
                                                                 const FilmstripBuildHooks& hooks) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return std::unexpected(FilmstripJobError{"no cache directory for the filmstrip"});
  const fs::path final_path = base->root / fmt::format("{}.thumbs", base->key);
  const ThumbStripParams params{};
  // Declared before `lock` so that it is destroyed after it, and the mutex outlives its unlocking.
  const auto lock_slot = build_lock(base->key + ".thumbs");
  // Tried without blocking first, so that `waiting` is called only when another build of this key
  // is under way.
  std::unique_lock lock(*lock_slot, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (hooks.waiting) hooks.waiting();
    lock.lock();
  }
  // Called with the lock held, even if the strip turns out to exist already.
  if (hooks.inside) hooks.inside();
  // A build of the same key that held the lock before us has left its file.
  if (ThumbStrip::open(final_path)) return final_path;
  if (kind == FilmstripSource::Still) {
    // Reduced on decoding into a box eight times the thumbnail's height: a huge
    // picture is then never widened or copied at its full size.
    const std::uint32_t box = std::max<std::uint32_t>(params.height, 1) * 8;
    auto bitmap = assets::load_still_bitmap(source.string(), 1.0f, {box, box});
    if (!bitmap) return std::unexpected(FilmstripJobError{bitmap.error().message()});
    auto written = write_still_thumb_strip(final_path, bitmap->pixels, bitmap->width, bitmap->height, params);
    if (!written) return std::unexpected(FilmstripJobError{written.error().message()});
    return *written;
  }
  auto built = extract_thumb_strip(source, final_path, params, hooks.hold.get());
  if (!built) return std::unexpected(FilmstripJobError{log::log_failure("Filmstrip extraction failed", built.error())});
  return *built;
}

// Looks up the default cache root and passes it on; the other overload works out the key again
// under that root.
std::expected<fs::path, FilmstripJobError> extract_filmstrip_job(const fs::path& source, FilmstripSource kind,
                                                                 const FilmstripBuildHooks& hooks) {
  auto base = cache_entry_base(source);
  if (!base) return std::unexpected(FilmstripJobError{"no cache directory for the filmstrip"});
  return extract_filmstrip_job(source, kind, base->root, hooks);
}

}  // namespace quarn::ingest
