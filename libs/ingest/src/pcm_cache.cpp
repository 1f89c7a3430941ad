#include "quarn/ingest/pcm_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

#include <fmt/format.h>

#include "quarn/core/json/read.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/atomic_file.hpp"

#include "audio_decoder.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

PcmCacheHeader PcmCacheHeader::create(std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames) {
  PcmCacheHeader h;
  h.sample_rate = sample_rate;
  h.channels = channels == 0 ? 1 : channels;
  h.total_frames = frames;
  h.total_samples = frames * h.channels;
  h.byte_size = h.total_samples * 2;
  return h;
}

std::string PcmCacheHeader::to_json() const {
  core::json::Writer w;
  w.begin_object();
  w.key("sample_rate");
  w.u64(sample_rate);
  w.key("channels");
  w.u64(channels);
  w.key("total_frames");
  w.u64(total_frames);
  w.key("total_samples");
  w.u64(total_samples);
  w.key("byte_size");
  w.u64(byte_size);
  w.end_object();
  return std::move(w).take();
}

std::string AudioDecodeError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", detail);
    case Kind::Decode: return fmt::format("FFmpeg decode error: {}", detail);
    case Kind::Json: return fmt::format("JSON error: {}", detail);
    case Kind::NoAudioTrack: return fmt::format("No audio track found in file: {}", detail);
  }
  return detail;
}

std::optional<AudioDecodeError::Cause> AudioDecodeError::cause() const {
  if (kind == Kind::NoAudioTrack) return std::nullopt;
  return Cause{detail};
}

namespace {

AudioDecodeError io_error(std::string text) { return {AudioDecodeError::Kind::Io, std::move(text)}; }

// A header is a few dozen bytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxHeaderBytes = 64 * 1024;

constexpr std::string_view kHeaderKeys[] = {"sample_rate", "channels", "total_frames", "total_samples",
                                            "byte_size"};

}  // namespace

std::expected<PcmCacheHeader, AudioDecodeError> read_pcm_header_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(io_error(ec.message()));
  if (size > kMaxHeaderBytes) return std::unexpected(AudioDecodeError{AudioDecodeError::Kind::Json, "header too large"});
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error(std::strerror(errno)));
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::unexpected(io_error("short read"));

  const auto json_error = [](const core::json::ReadError& e) {
    return AudioDecodeError{AudioDecodeError::Kind::Json, e.text()};
  };
  auto value = core::json::parse_in_file_order(text);
  if (!value) return std::unexpected(json_error(value.error()));
  if (!value->is_object())
    return std::unexpected(json_error(core::json::invalid_type(*value, "struct PcmCacheHeader")));
  core::json::RecordReader fields(*value, kHeaderKeys);
  PcmCacheHeader h;
  for (;;) {
    auto f = fields.next();
    if (!f) return std::unexpected(json_error(f.error()));
    if (*f == core::json::RecordReader::kEnd) break;
    if (*f <= 1) {
      auto v = core::json::read_u32(fields.value());
      if (!v) return std::unexpected(json_error(v.error()));
      (*f == 0 ? h.sample_rate : h.channels) = *v;
    } else {
      auto v = core::json::read_u64(fields.value());
      if (!v) return std::unexpected(json_error(v.error()));
      (*f == 2 ? h.total_frames : *f == 3 ? h.total_samples : h.byte_size) = *v;
    }
  }
  if (auto missing = fields.require_all()) return std::unexpected(json_error(*missing));
  return h;
}

std::expected<void, AudioDecodeError> write_pcm_header_file(const PcmCacheHeader& header, const fs::path& path) {
  const std::string text = header.to_json();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(io_error(std::strerror(errno)));
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
                     ::fsync(::fileno(f)) == 0;
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!wrote) return std::unexpected(io_error(std::strerror(err)));
  if (!closed) return std::unexpected(io_error(std::strerror(errno)));
  return {};
}

namespace {

// Writes samples as little-endian 16-bit values through an 8 KiB buffer.
class SampleFileSink final : public SampleSink {
 public:
  explicit SampleFileSink(std::FILE* f) : file_(f) { std::setvbuf(file_, nullptr, _IOFBF, 8192); }
  ~SampleFileSink() override {
    if (file_) std::fclose(file_);
  }
  SampleFileSink(const SampleFileSink&) = delete;
  SampleFileSink& operator=(const SampleFileSink&) = delete;

  std::expected<void, AudioDecodeError> write(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return {};
    if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_) != samples.size())
      return std::unexpected(io_error(std::strerror(errno)));
    return {};
  }

  std::expected<void, AudioDecodeError> close() {
    std::FILE* f = file_;
    file_ = nullptr;
    // On disk before the rename publishes it, or a power loss leaves a short pair.
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
      const int err = errno;
      std::fclose(f);
      return std::unexpected(io_error(std::strerror(err)));
    }
    if (std::fclose(f) != 0) return std::unexpected(io_error(std::strerror(errno)));
    return {};
  }

 private:
  std::FILE* file_;
};

class MemorySink final : public SampleSink {
 public:
  std::expected<void, AudioDecodeError> write(std::span<const std::int16_t> samples) override {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return {};
  }
  std::vector<std::int16_t> take() { return std::move(samples_); }

 private:
  std::vector<std::int16_t> samples_;
};

// Two builders of one key in this process would share the part-file names, which
// carry only the process id; they take turns instead.
std::shared_ptr<std::mutex> key_lock(const std::string& key) {
  // Never destroyed: a builder on a detached thread may still take its turn at exit.
  static std::mutex& table_mutex = *new std::mutex;
  static auto& table = *new std::unordered_map<std::string, std::shared_ptr<std::mutex>>;
  std::lock_guard lock(table_mutex);
  auto& slot = table[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string os_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::expected<PcmCacheHeader, AudioDecodeError> build_pcm_cache(const fs::path& source, const fs::path& part_samples,
                                                                const fs::path& part_header) {
  auto decoder = AudioDecoder::open_file(source);
  if (!decoder) return std::unexpected(decoder.error());
  std::FILE* f = std::fopen(part_samples.c_str(), "wb");
  if (!f) return std::unexpected(io_error(std::strerror(errno)));
  SampleFileSink sink(f);
  auto result = decoder->decode_into(sink, /*direct_allowed=*/true);
  if (!result) return std::unexpected(result.error());
  if (auto closed = sink.close(); !closed) return std::unexpected(closed.error());
  const PcmCacheHeader header = PcmCacheHeader::create(result->sample_rate, result->channels, result->frames);
  if (auto w = write_pcm_header_file(header, part_header); !w) return std::unexpected(w.error());
  return header;
}

std::expected<DecodedAudio, AudioDecodeError> decode_audio_bytes(std::span<const std::byte> bytes,
                                                                 std::string_view extension_hint) {
  auto decoder = AudioDecoder::open_bytes(bytes, extension_hint);
  if (!decoder) return std::unexpected(decoder.error());
  MemorySink sink;
  auto result = decoder->decode_into(sink, /*direct_allowed=*/true);
  if (!result) return std::unexpected(result.error());
  DecodedAudio out;
  out.samples = sink.take();
  // Audio that decoded to nothing is an empty mono sound.
  const std::uint32_t channels = result->channels == 0 ? 1 : result->channels;
  out.header = PcmCacheHeader::create(48000, channels, out.samples.size() / channels);
  return out;
}

std::expected<audio::AudioBuffer, std::string> load_or_build_pcm_cache(const fs::path& source, const fs::path& cache_root) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return std::unexpected(base.error());
  const fs::path sample_path = base->root / (base->key + ".pcm");
  const fs::path header_path = base->root / (base->key + ".pcm.json");

  const auto lock_slot = key_lock(base->key);
  std::lock_guard lock(*lock_slot);

  if (auto header = read_pcm_header_file(header_path);
      header && header->sample_rate == 48000 && (header->channels == 1 || header->channels == 2)) {
    auto buffer = audio::read_pcm_file(sample_path, header->total_samples, header->channels);
    if (buffer) return std::move(*buffer);
    remove_quietly(sample_path);
    remove_quietly(header_path);
  }

  const std::string pid = std::to_string(::getpid());
  const fs::path part_samples = base->root / (base->key + ".part-" + pid + ".pcm");
  const fs::path part_header = base->root / (base->key + ".part-" + pid + ".pcm.json");
  auto built = build_pcm_cache(source, part_samples, part_header);
  if (!built) return std::unexpected(log::log_failure("Audio decode failed", built.error()));
  if (built->sample_rate != 48000 || (built->channels != 1 && built->channels != 2)) {
    remove_quietly(part_samples);
    remove_quietly(part_header);
    return std::unexpected(fmt::format("expected {}Hz mono or stereo PCM, ingest produced {}Hz {}-channel", 48000,
                                       built->sample_rate, built->channels));
  }
  std::error_code ec;
  fs::rename(part_samples, sample_path, ec);
  if (ec) return std::unexpected(os_text(ec));
  fs::rename(part_header, header_path, ec);
  if (ec) {
    remove_quietly(sample_path);
    return std::unexpected(os_text(ec));
  }
  // The renames survive a power loss only once the folder itself is on disk.
  platform::sync_folder(base->root);
  auto buffer = audio::read_pcm_file(sample_path, built->total_samples, built->channels);
  if (!buffer) return std::unexpected(audio::error_to_string(buffer.error()));
  return std::move(*buffer);
}

std::expected<audio::AudioBuffer, std::string> load_or_build_pcm_cache(const fs::path& source) {
  return load_or_build_pcm_cache(source, core::settings::cache_root());
}

}  // namespace quarn::ingest
