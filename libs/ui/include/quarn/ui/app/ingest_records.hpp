#pragma once
// What travels between the UI thread and the "quarn-ingest" worker: one request per
// source, one result per request, and the import batches the results close.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/core/document/media.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/log/channel.hpp"
#include "quarn/video/frame_index.hpp"

namespace quarn::ui {

enum class IngestKind : std::uint8_t { Import, Known, Reload };

struct IngestRequest {
  IngestKind kind = IngestKind::Import;
  std::optional<core::MediaItem> known_item;  // exactly for Known
  std::string media_id;
  std::filesystem::path path;
  std::uint64_t batch = 0;
  bool still = false;
  std::uint64_t generation = 0;  // the project it was sent for (IngestChannels::generation)
};

struct AudioFailure {
  std::string text;
  [[nodiscard]] const std::string& message() const noexcept { return text; }
};
// Absent (no audio stream), the decoded audio, or why it could not be decoded.
using ProbedAudio = std::variant<std::monostate, audio::SharedAudioBuffer, AudioFailure>;

struct ProbeInfo {
  std::optional<ingest::WaveformPeaks> peaks;
  std::optional<video::FrameIndexTable> frame_index;
  ProbedAudio audio;
  std::optional<float> loudness;
  core::Time duration;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;
  bool has_video = false;
  bool has_audio = false;
};

struct ProbeFailure {
  std::string text;  // one line
  [[nodiscard]] const std::string& message() const noexcept { return text; }
};
using ProbeOutcome = std::variant<ProbeFailure, ProbeInfo>;

struct IngestResult {
  IngestKind kind = IngestKind::Import;
  std::optional<core::MediaItem> known_item;
  std::string media_id;
  std::filesystem::path path;
  std::uint64_t batch = 0;
  bool still = false;
  ProbeOutcome outcome;
  std::uint64_t generation = 0;
};

struct ImportPlacement {
  enum class Kind : std::uint8_t { AppendToSequence, AtTime, BinOnly } kind = Kind::AppendToSequence;
  core::Time at;  // for AtTime
  static ImportPlacement append() { return {}; }
  static ImportPlacement at_time(core::Time t) { return {Kind::AtTime, t}; }
  static ImportPlacement bin_only() { return {Kind::BinOnly, {}}; }
};

struct ImportBatch {
  std::optional<core::Time> next_time;
  ImportPlacement placement;
  std::vector<std::string> failures;
  std::uint64_t remaining = 0;
  std::uint64_t imported = 0;
  std::uint64_t stills_placed = 0;
  bool reload = false;
};

using IngestProbe = std::function<ProbeOutcome(const IngestRequest&)>;

// The worker's two channel ends on the UI side and the open batches.
struct IngestChannels {
  std::optional<log::Sender<IngestRequest>> requests;
  std::optional<log::Receiver<IngestResult>> results;
  std::uint64_t in_flight = 0;  // requests not answered yet
  std::uint64_t next_batch = 0;
  std::map<std::uint64_t, ImportBatch> batches;
  std::set<std::string> pending_ids;
  // Counts the projects made current; a result sent for an earlier one is dropped, as
  // the worker still answers requests sent before a New, Open or Recover.
  std::uint64_t generation = 0;
  // What the worker runs on each request; tests hand in one that fails on purpose.
  IngestProbe probe;
};

}  // namespace quarn::ui
