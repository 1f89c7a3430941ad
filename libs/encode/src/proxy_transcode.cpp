/*
 * Runs ffmpeg as a background child that makes a scaled H.264 proxy without sound, and reports how
 * far it has come. run_proxy_transcode probes the source, builds the filter and arguments, spawns
 * the child and polls its standard output for progress lines. ProxyProgressParser gathers those
 * lines into reports, and ProxyProgress keeps the latest one under a mutex for readers on other
 * threads. Standard error is collected separately and becomes the text of an ffmpeg failure. Once
 * the progress loop has begun, a failure or cancel removes the output.
 */
#include "quarn/encode/proxy_transcode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <future>
#include <span>
#include <system_error>

#include <poll.h>

#include <fmt/format.h>

#include "quarn/encode/sequence_export.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::encode {

namespace {

namespace fs = std::filesystem;

// ffmpeg writes a progress block every half second; a cancel waits no longer than this
// for a line that may never come.
constexpr int kCancelPollMs = 100;
constexpr std::size_t kReadBuffer = 8192;
// A progress line is a key and a number; anything this long is not ffmpeg's.
constexpr std::size_t kLineLimit = 1 << 20;

// Zero, negative and NaN times come out as "0.000000"; 1.5 s gives "1.500000".
std::string seconds_text(core::Time t) {
  const double s = t.as_secs_f64();
  return fmt::format("{:.6f}", s > 0.0 ? s : 0.0);
}

ProxyError io_failure(IoError io) { return ProxyError{.kind = ProxyError::Kind::Io, .io = std::move(io)}; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// from_chars takes no leading plus, so it is dropped first. The whole text must be a number: "+12"
// gives 12, "12k" and "N/A" give nullopt.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Same rules as parse_i64, but from_chars also reads "nan" and "inf" as floats, so the result need
// not be finite.
std::optional<float> parse_f32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A reader that died counts as having read nothing.
std::string drain(std::optional<std::future<std::string>>& text) {
  // get() blocks until the reader is done, so the child should have ended or been killed before
  // this. It also empties the future, and valid() makes a second call return nothing.
  if (!text || !text->valid()) return {};
  try {
    return text->get();
  } catch (...) {
    return {};
  }
}

// The error code overload doesn't throw, so a file that was not created yet can't hide the failure
// being reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

ProxySpec ProxySpec::make_default() {
  ProxySpec spec;
  spec.encoder = h264_encoder_from_env();
  return spec;
}

// ready_until trails the written time by two seconds and stops at zero: 5 s gives 3 s, 1 s gives
// 0.
void ProxyProgress::update(const ProxyReport& report) {
  const core::Time two{2, 1};
  {
    std::lock_guard lock(mutex_);
    const float f = report.fraction;
    // clamp would let a NaN through, so it is caught first.
    state_.fraction = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    state_.speed = report.speed;
    const core::Time ready = report.out_time - two;
    state_.ready_until = core::Time::ZERO < ready ? ready : core::Time::ZERO;
  }
  // Called after the lock is released, so an observer may call read() without a deadlock. It gets
  // the report as passed in, not the clamped state.
  if (observer_) observer_(report);
}

// Returns a copy made under the lock, so its fields belong to the same update.
ProxyProgress::Snapshot ProxyProgress::read() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string ProxyError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error during transcode: {}", io.message());
    case Kind::Media: return fmt::format("Failed to inspect source media: {}", probe.message());
    case Kind::Canceled: return "Proxy generation was canceled by user";
    case Kind::NoVideoStream: return fmt::format("Source file contains no video streams: {}", source.string());
    case Kind::FfmpegFailed:
      // Exit code and signal are alternatives: without a code, the child was ended by a signal.
      if (exit_code)
        return fmt::format("ffmpeg proxy transcode failed with exit code {}: {}", *exit_code, ffmpeg_stderr);
      return fmt::format("ffmpeg proxy transcode failed with exit code none (signal {}): {}", signal, ffmpeg_stderr);
  }
  return {};
}

std::optional<ProxyError::Cause> ProxyError::cause() const {
  if (kind == Kind::Io) return Cause{io.message()};
  if (kind == Kind::Media) return Cause{probe.message()};
  return std::nullopt;
}

// The target applies to the shorter side, and -2 lets ffmpeg keep the aspect with an even size,
// which yuv420p needs. For 540, 1920x1080 gives "scale=-2:540" and 1080x1920 gives "scale=540:-2".
std::string proxy_scale_filter(std::uint32_t width, std::uint32_t height, std::uint32_t target_height) {
  if (height <= width) return fmt::format("scale=-2:{}", target_height);
  return fmt::format("scale={}:-2", target_height);
}

std::string proxy_video_filter(const ProxySpec& spec, std::uint32_t width, std::uint32_t height, core::FrameRate rate) {
  const std::string scale = proxy_scale_filter(width, height, spec.height);
  // A decimation of 0 or 1 keeps the source's rate, which also keeps 0 out of the division below.
  if (spec.decimation <= 1) return scale;
  const double fps = double(rate.num) / double(rate.den == 0 ? 1 : rate.den) / double(spec.decimation);
  // fps stands before scale so that dropped frames are not scaled. 60/1 with a decimation of 2
  // gives "fps=30.000000".
  return fmt::format("fps={:.6f},{}", fps, scale);
}

std::vector<std::string> proxy_transcode_args(const fs::path& source, const fs::path& output, const ProxySpec& spec,
                                              const std::optional<ProxyRange>& range, std::string_view filter,
                                              video::ColorMatrix matrix) {
  std::vector<std::string> a;
  if (range) {
    // Placed before -i, these apply to the input: ffmpeg seeks there and output times count from
    // the range's start, as the progress fraction expects.
    a.insert(a.end(), {"-ss", seconds_text(range->start), "-t", seconds_text(range->duration)});
  }
  // Only the one named file may be opened, whatever the path or the file says.
  a.insert(a.end(), {"-protocol_whitelist", "file", "-i", source.string(), "-vf", std::string(filter), "-an"});
  for (std::string& e : h264_encoder_args(spec.encoder, 20, core::H264Preset::Veryfast)) a.push_back(std::move(e));
  const char* colorspace = matrix == 1 ? "bt709" : matrix == 2 ? "bt2020nc" : "bt470bg";
  // A fragment starts at each keyframe and the moov comes first, so the file can be read while it
  // grows, and the gop sets how often a fragment is finished. A gop of 0 is sent as 1. "pipe:1"
  // sends progress to the standard output that run_proxy_transcode reads.
  a.insert(a.end(), {"-g", std::to_string(spec.gop == 0 ? 1 : spec.gop), "-bf", "0", "-pix_fmt", "yuv420p",
                     "-colorspace", colorspace, "-threads", std::to_string(spec.threads), "-movflags",
                     "+frag_keyframe+empty_moov+default_base_moof", "-progress", "pipe:1", output.string()});
  return a;
}

std::optional<ProxyReport> ProxyProgressParser::feed(std::string_view line) {
  line = trim_ascii(line);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim_ascii(line.substr(0, eq));
  std::string_view value = trim_ascii(line.substr(eq + 1));
  if (key == "out_time_us") {
    // A value that doesn't parse, such as "N/A", leaves the last good one in place.
    if (auto v = parse_i64(value)) out_time_us_ = *v;
  } else if (key == "speed") {
    while (!value.empty() && value.back() == 'x') value.remove_suffix(1);
    if (auto v = parse_f32(value)) speed_ = *v;
  } else if (key == "progress") {
    ProxyReport report;
    report.out_time = core::Time::create(out_time_us_, 1'000'000);
    const double total = total_.as_secs_f64();
    // An unknown or zero total reports 0 instead of dividing by it.
    const double f = total > 0.0 ? std::clamp(report.out_time.as_secs_f64() / total, 0.0, 1.0) : 0.0;
    report.fraction = static_cast<float>(f);
    report.speed = speed_;
    return report;
  }
  return std::nullopt;
}

// Blocks until ffmpeg ends or a cancel is seen; a null `cancel` means it can't be cancelled.
// Returns `output` on success.
std::expected<fs::path, ProxyError> run_proxy_transcode(const fs::path& source, const fs::path& output,
                                                        const ProxySpec& spec, const std::optional<ProxyRange>& range,
                                                        const std::atomic<bool>* cancel, ProxyProgress& progress) {
  auto probe = video::probe_media(source);
  if (!probe) return std::unexpected(ProxyError{.kind = ProxyError::Kind::Media, .probe = probe.error()});
  if (probe->video_streams.empty())
    return std::unexpected(ProxyError{.kind = ProxyError::Kind::NoVideoStream, .source = source});
  const video::VideoStreamInfo& video = probe->video_streams.front();
  core::Time total = probe->duration;
  // A range running past the media doesn't stretch the total: for a 60 s source, 10 s gives 10 s
  // and 90 s gives 60 s.
  if (range && range->duration < total) total = range->duration;

  std::error_code ec;
  // Fails if the source doesn't exist. The absolute path also can't be taken for an option, as a
  // name starting with a dash could.
  const fs::path canonical = fs::canonical(source, ec);
  if (ec) return std::unexpected(io_failure(IoError{ec, fmt::format("could not resolve {}", source.string())}));

  const std::string filter = proxy_video_filter(spec, video.width, video.height, video.frame_rate);
  auto command = ffmpeg::ffmpeg_command(proxy_transcode_args(canonical, output, spec, range, filter, video.matrix));
  if (!command) return std::unexpected(io_failure(IoError::plain(command.error().message())));
  command->stdout_mode = platform::Stdio::Pipe;
  command->stderr_mode = platform::Stdio::Pipe;
  command->lifetime = platform::Lifetime::WithParent;
  // Editing goes on with the original meanwhile: the frames drawn come first.
  command->priority = platform::Priority::Background;
  // A child still running when this function leaves is killed and reaped by its handle.
  auto child = platform::spawn(*command);
  if (!child) return std::unexpected(io_failure(IoError::from_errno("could not start ffmpeg", child.error().code)));
  platform::Fd out = child->take_stdout();
  std::optional<std::future<std::string>> stderr_text;
  // Read alongside the loop below, since a full standard error pipe would stall ffmpeg and with it
  // the progress. Without a reader the error text stays empty.
  if (auto reader = ffmpeg::spawn_ffmpeg_stderr_reader(child->take_stderr())) stderr_text = std::move(*reader);
  if (!out) {
    child->kill();
    return std::unexpected(io_failure(IoError::plain("ffmpeg has no standard output")));
  }

  // Every way out but success: the pipe closed, the child killed and reaped, its
  // standard error drained (it ends with the child), the output gone.
  auto abandon = [&](ProxyError e) {
    out.reset();
    child->kill();
    (void)drain(stderr_text);
    remove_quietly(output);
    return std::unexpected(std::move(e));
  };
  auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

  ProxyProgressParser parser(total);
  // Holds the unfinished line between reads, as a read may end in the middle of one.
  std::string pending;
  std::array<std::byte, kReadBuffer> buffer{};
  bool ended = false;
  while (!ended) {
    if (cancelled()) return abandon(ProxyError{.kind = ProxyError::Kind::Canceled});
    pollfd p{.fd = out.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, kCancelPollMs);
    if (ready < 0) {
      // A signal cut the wait short; the cancel flag is looked at again before the next poll.
      if (errno == EINTR) continue;
      return abandon(io_failure(IoError::from_errno("could not read ffmpeg's progress", errno)));
    }
    if (ready == 0) continue;
    // revents needs no look: a closed pipe wakes poll too, and the read then returns 0.
    const std::ptrdiff_t n = platform::read_some(out, buffer);
    if (n < 0) return abandon(io_failure(IoError::from_errno("could not read ffmpeg's progress", errno)));
    if (n == 0) {
      // No break here, so that a last line without a newline is still handled below.
      ended = true;
    } else {
      pending.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      if (cancelled()) return abandon(ProxyError{.kind = ProxyError::Kind::Canceled});
      const std::string_view line(pending.data() + start, nl - start);
      start = nl + 1;
      // Checked by line and not by read, since a character of several bytes may be split between
      // two reads.
      if (!platform::is_valid_utf8(line))
        return abandon(io_failure(IoError::plain("stream did not contain valid UTF-8")));
      if (auto report = parser.feed(line)) progress.update(*report);
    }
    // Erased once after the loop, because the line views point into `pending`. Of "a=1\nb=2\nc",
    // "c" stays.
    pending.erase(0, start);
    if (ended && !pending.empty()) {
      if (!platform::is_valid_utf8(pending))
        return abandon(io_failure(IoError::plain("stream did not contain valid UTF-8")));
      if (auto report = parser.feed(pending)) progress.update(*report);
      pending.clear();
    }
    // Whole lines are gone by now, so the limit measures one unfinished line.
    if (pending.size() > kLineLimit) return abandon(io_failure(IoError::plain("progress line too long")));
  }
  out.reset();

  auto status = child->wait();
  // Drained before the status is looked at, so the reader has finished on each path below.
  std::string err = drain(stderr_text);
  if (!status) {
    remove_quietly(output);
    return std::unexpected(io_failure(IoError::from_errno("could not wait for ffmpeg", status.error().code)));
  }
  if (!status->success()) {
    remove_quietly(output);
    ProxyError e{.kind = ProxyError::Kind::FfmpegFailed, .ffmpeg_stderr = std::move(err)};
    // Signal 0 means ffmpeg exited by itself; message() tells the two cases apart by whether
    // exit_code is set.
    if (status->signal == 0)
      e.exit_code = status->code;
    else
      e.signal = status->signal;
    return std::unexpected(std::move(e));
  }
  // ffmpeg's last block may stop short of the total, so completion is reported here, after a
  // successful exit.
  progress.update(ProxyReport{.out_time = total, .fraction = 1.0f, .speed = parser.speed()});
  return output;
}

}  // namespace quarn::encode
