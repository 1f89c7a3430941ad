/*
 * Renders a time-stretched cut of an audio buffer into the cache, or hands back the cached one
 * when it fits the job. A stretch key picks the file names through a short hash, and the JSON
 * header beside the samples stores the key in full, so a hit is accepted only after key, channel
 * count and length agree. A new render goes through a part file, a rename and then the header,
 * under a lock that keeps two threads of one process from rendering the same key together.
 */
#include "quarn/ingest/stretch_job.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "quarn/audio/pcm_file.hpp"
#include "quarn/audio/stretch/time_stretch.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/platform/read_file.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

namespace {

constexpr std::string_view kKeyField = "stretch_key";
constexpr std::uint64_t kMaxHeaderBytes = 64 * 1024;

// Only the low 24 bits of the hash go into the name, padded to six hex digits, so 0xabcd becomes
// `-stretch-00abcd`. Different keys can share a name, which is why the header also has to name the
// key.
StretchPaths paths_in(const CacheEntryBase& base, std::string_view stretch_key) {
  const auto hash = static_cast<unsigned>(platform::fnv1a64(stretch_key) & 0xffffffu);
  const std::string stem = fmt::format("{}-stretch-{:06x}", base.key, hash);
  return {base.root / (stem + ".pcm"), base.root / (stem + ".pcm.json")};
}

// A scheduled render and an export's inline render of one key share a part name.
std::shared_ptr<std::mutex> key_lock(const std::string& key) {
  static std::mutex table_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> table;
  const std::lock_guard lock(table_mutex);
  auto& slot = table[key];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  // The table holds weak pointers, so a mutex lives only while some job holds it. The sweep runs
  // after the slot is filled and while `held` keeps that mutex alive, so it drops finished keys
  // but not this one.
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  return held;
}

bool header_names_key(const fs::path& header_path, std::string_view key) {
  auto text = platform::read_whole_file(header_path, kMaxHeaderBytes);
  if (!text) return false;
  auto value = core::json::parse_in_file_order(*text);
  if (!value) return false;
  const core::json::Value* field = value->find(kKeyField);
  return field && field->is_string() && field->as_string() == key;
}

// The errors are left empty because the caller takes any failure as a miss and renders. A stereo
// job of 1,000 output frames needs a header with total_samples of 2,000.
std::expected<audio::AudioBuffer, StretchJobError> reuse(const StretchJob& job, std::uint64_t channels) {
  auto header = audio::read_pcm_header_file(job.header_path);
  if (!header || header->channels != channels || header->total_samples != channels * job.out_frames ||
      !header_names_key(job.header_path, job.key))
    return std::unexpected(StretchJobError{});
  auto buffer = audio::read_pcm_file(job.pcm_path, channels * job.out_frames, channels);
  if (!buffer) return std::unexpected(StretchJobError{});
  return std::move(*buffer);
}

std::string header_json(const audio::PcmCacheHeader& header, std::string_view key) {
  std::string text = header.to_json();
  core::json::Writer w;
  w.string(key);
  // The header's members, then the key as one more member.
  const auto close = text.rfind('}');
  text.replace(close, 1, fmt::format(",\n  \"{}\": {}\n}}", kKeyField, std::move(w).take()));
  // If a newline stood before the brace, the insertion leaves the comma on a line of its own;
  // dropping that newline puts it right after the last member.
  const auto before = text.rfind("\n,\n");
  if (before != std::string::npos) text.erase(before, 1);
  return text;
}

std::expected<void, StretchJobError> write_header(const audio::PcmCacheHeader& header, const StretchJob& job) {
  const std::string text = header_json(header, job.key);
  std::FILE* f = std::fopen(job.header_path.c_str(), "wb");
  if (!f) return std::unexpected(StretchJobError{std::error_code(errno, std::generic_category()).message()});
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) return std::unexpected(StretchJobError{"could not write the stretched audio's header"});
  return {};
}

}  // namespace

std::expected<StretchPaths, CacheKeyError> export_cache_paths(const fs::path& source, std::string_view stretch_key) {
  auto base = cache_entry_base(source);
  if (!base) return std::unexpected(base.error());
  return paths_in(*base, stretch_key);
}

std::expected<StretchPaths, CacheKeyError> export_cache_paths(const fs::path& source, std::string_view stretch_key,
                                                              const fs::path& cache_root) {
  auto base = cache_entry_base(source, cache_root);
  if (!base) return std::unexpected(base.error());
  return paths_in(*base, stretch_key);
}

std::expected<audio::AudioBuffer, StretchJobError> run_stretch_job(const audio::AudioBuffer& source,
                                                                   const StretchJob& job) {
  const auto lock = key_lock(job.key);
  // `lock` is declared before `guard`, so the mutex is unlocked before the pointer that keeps it
  // alive goes away.
  const std::lock_guard guard(*lock);
  const std::uint64_t channels = source.channels();
  if (auto existing = reuse(job, channels)) return std::move(*existing);

  const std::uint64_t frames = source.frames();
  // Both ends are cut to the source's length, then turned into sample positions. With 300 stereo
  // frames, a cut from 100 to 500 becomes samples 200 to 600. An empty or reversed cut gives an
  // empty input.
  const std::uint64_t from = std::min(job.src_in_frame, frames) * channels;
  const std::uint64_t to = std::min(job.src_out_frame, frames) * channels;
  const auto all = source.samples();
  const std::span<const std::int16_t> input = to > from ? all.subspan(from, to - from) : all.subspan(0, 0);
  const std::vector<std::int16_t> samples = audio::time_stretch(input, channels, job.out_frames);

  fs::path part = job.pcm_path;
  // The process id keeps the part files of two processes apart: `x.pcm` is first written as
  // `x.part-42.pcm` in the same directory.
  part.replace_extension(fmt::format("part-{}.pcm", static_cast<long>(::getpid())));
  {
    auto writer = audio::PcmSampleWriter::create(part);
    if (!writer) return std::unexpected(StretchJobError{writer.error().message()});
    if (auto w = writer->write(samples); !w) return std::unexpected(StretchJobError{w.error().message()});
    if (auto f = writer->finish(); !f) return std::unexpected(StretchJobError{f.error().message()});
  }
  std::error_code ec;
  fs::rename(part, job.pcm_path, ec);
  if (ec) return std::unexpected(StretchJobError{ec.message()});
  if (auto h =
          write_header(audio::PcmCacheHeader::create(48000, static_cast<std::uint32_t>(channels), job.out_frames), job);
      !h) {
    // Reuse needs both files, so samples without their header are removed. The result in `ec` is
    // ignored because the header's error is the one to report.
    fs::remove(job.pcm_path, ec);
    return std::unexpected(h.error());
  }
  auto mapped = audio::read_pcm_file(job.pcm_path, channels * job.out_frames, channels);
  if (!mapped) {
    return std::unexpected(StretchJobError{log::log_failure("Could not map the stretched audio", mapped.error())});
  }
  return std::move(*mapped);
}

}  // namespace quarn::ingest
