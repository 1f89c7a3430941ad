#include "quarn/video/frame_index.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/core.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/ffmpeg/input.hpp"
#include "quarn/log/log.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "read_errors.hpp"

namespace fs = std::filesystem;

namespace quarn::video {

namespace json = core::json;

namespace {

constexpr std::string_view kLogTarget = "quarn_video::frame_index";

// Far beyond any real index (a day of 60 fps is about 60 MB of text).
constexpr std::uintmax_t kMaxIndexFileBytes = 512u * 1024u * 1024u;

constexpr std::string_view kFieldKeys[] = {"time_base_num", "time_base_den", "stream_index", "pts_entries"};
enum Field : std::size_t { kTimeBaseNum, kTimeBaseDen, kStreamIndex, kPtsEntries };

std::unexpected<FrameIndexError> fail(std::string message) {
  return std::unexpected(FrameIndexError{std::move(message)});
}

[[nodiscard]] std::expected<std::vector<std::int64_t>, json::ReadError> read_pts_list(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<std::int64_t> out;
  out.reserve(v.as_array().size());
  for (const json::Value& e : v.as_array()) {
    auto n = json::read_i64(e);
    if (!n) return std::unexpected(n.error());
    out.push_back(*n);
  }
  return out;
}

// One field into the table; the same for both record forms.
[[nodiscard]] std::optional<json::ReadError> read_field(FrameIndexTable& t, std::size_t field, const json::Value& v) {
  switch (field) {
    case kTimeBaseNum:
    case kTimeBaseDen: {
      auto n = json::read_u32(v);
      if (!n) return n.error();
      (field == kTimeBaseNum ? t.time_base_num : t.time_base_den) = *n;
      return std::nullopt;
    }
    case kStreamIndex: {
      auto n = json::read_u64(v);
      if (!n) return n.error();
      t.stream_index = *n;
      return std::nullopt;
    }
    default: {
      auto list = read_pts_list(v);
      if (!list) return list.error();
      t.pts_entries = std::move(*list);
      return std::nullopt;
    }
  }
}

[[nodiscard]] std::expected<FrameIndexTable, json::ReadError> from_object(const json::Value& object) {
  json::RecordReader fields(object, kFieldKeys);
  FrameIndexTable t;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_field(t, *f, fields.value())) return std::unexpected(*e);
  }
  if (auto e = fields.require_all()) return std::unexpected(*e);
  return t;
}

[[nodiscard]] std::expected<FrameIndexTable, json::ReadError> from_array(const json::Value& array) {
  json::ArrayReader elements(array, "struct FrameIndexTable with 4 elements");
  FrameIndexTable t;
  for (std::size_t field = 0; field < std::size(kFieldKeys); ++field) {
    const json::Value* e = elements.next();
    if (!e) return std::unexpected(elements.too_short(field));
    if (auto err = read_field(t, field, *e)) return std::unexpected(*err);
  }
  if (auto err = elements.finish()) return std::unexpected(*err);
  return t;
}

struct PacketTimes {
  std::int64_t pts = AV_NOPTS_VALUE;
  std::int64_t dts = AV_NOPTS_VALUE;
  std::int64_t duration = 0;
};

// A packet whose presentation time comes later than its decoding time holds a
// reference picture; so does one without a presentation time (program streams give
// it only for pictures shown in decoding order).
bool holds_reference(const PacketTimes& p) {
  return p.pts == AV_NOPTS_VALUE || (p.dts != AV_NOPTS_VALUE && p.pts > p.dts);
}

// Each packet's presentation time, in decoding order. Program and transport streams
// leave it out on some reference pictures: such a picture is shown when the next one
// is decoded (or, at the end, after the pictures decoded behind it), and pictures
// of a stream without reordering are shown when decoded.
std::vector<std::int64_t> presentation_times(const std::vector<PacketTimes>& packets) {
  const bool reorders = std::any_of(packets.begin(), packets.end(), [](const PacketTimes& p) {
    return p.pts != AV_NOPTS_VALUE && p.dts != AV_NOPTS_VALUE && p.pts != p.dts;
  });
  std::vector<std::int64_t> out;
  out.reserve(packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const PacketTimes& p = packets[i];
    if (p.pts != AV_NOPTS_VALUE) {
      out.push_back(p.pts);
      continue;
    }
    if (p.dts == AV_NOPTS_VALUE) continue;
    if (!reorders) {
      out.push_back(p.dts);
      continue;
    }
    std::optional<std::int64_t> shown;
    std::int64_t latest = p.dts;
    std::int64_t latest_duration = p.duration;
    for (std::size_t j = i + 1; j < packets.size() && !shown; ++j) {
      if (packets[j].dts == AV_NOPTS_VALUE) continue;
      if (holds_reference(packets[j]))
        shown = packets[j].dts;
      else if (packets[j].dts >= latest) {
        latest = packets[j].dts;
        latest_duration = packets[j].duration;
      }
    }
    if (!shown && latest_duration > 0) shown = latest + latest_duration;
    if (shown) out.push_back(*shown);
  }
  return out;
}

}  // namespace

std::string frame_index_file_name(std::string_view cache_key) { return fmt::format("{}.source-index.json", cache_key); }

std::string frame_index_json(const FrameIndexTable& t) {
  core::json::Writer w;
  w.begin_object();
  w.key("time_base_num");
  w.u64(t.time_base_num);
  w.key("time_base_den");
  w.u64(t.time_base_den);
  w.key("stream_index");
  w.u64(t.stream_index);
  w.key("pts_entries");
  w.begin_array();
  for (std::int64_t pts : t.pts_entries) w.i64(pts);
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

std::expected<FrameIndexTable, FrameIndexError> read_frame_index_json(std::string_view text) {
  auto root = json::parse_in_file_order(text);
  if (!root) return fail(root.error().message());
  auto table = json::read_record<FrameIndexTable>(*root, "struct FrameIndexTable", from_object, from_array);
  if (!table) return fail(table.error().message());
  return std::move(*table);
}

std::expected<FrameIndexTable, FrameIndexError> FrameIndexTable::from_json(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return fail(fmt::format("not a regular file: {}", path.string()));
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size > kMaxIndexFileBytes) return fail(fmt::format("frame index file too large: {}", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("cannot read {}", path.string()));
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.gcount() != static_cast<std::streamsize>(text.size()))
    return fail(fmt::format("cannot read {}", path.string()));
  return read_frame_index_json(text);
}

std::expected<void, FrameIndexError> FrameIndexTable::to_json(const fs::path& path) const {
  // Through the atomic writer: a crash mid-write must not leave a torn index that
  // reads as a shorter, wrong one.
  if (auto written = platform::write_file_atomically(path, std::string_view(frame_index_json(*this))); !written)
    return fail(written.error().message());
  return {};
}

std::expected<FrameIndexTable, FrameIndexError> build_frame_index(const fs::path& source) {
  auto input = ffmpeg::open_media_file(source);
  if (!input) return fail(input.error().message());
  AVFormatContext* ctx = input->get();
  const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return fail(fmt::format("no video stream in {}", source.string()));

  FrameIndexTable t;
  t.stream_index = static_cast<std::uint64_t>(stream);
  t.time_base_num = static_cast<std::uint32_t>(ctx->streams[stream]->time_base.num);
  t.time_base_den = static_cast<std::uint32_t>(ctx->streams[stream]->time_base.den);
  ffmpeg::PacketPtr holder(av_packet_alloc());
  AVPacket* packet = holder.get();
  if (!packet) return fail("out of memory");
  std::vector<PacketTimes> packets;
  int errors_in_a_row = 0;
  for (;;) {
    const int rc = av_read_frame(ctx, packet);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      if (read_error_ends_input(ctx, errors_in_a_row)) break;
      continue;
    }
    errors_in_a_row = 0;
    // A packet cut off by the end of the file holds no picture to show.
    if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_CORRUPT) == 0)
      packets.push_back({packet->pts, packet->dts, packet->duration});
    av_packet_unref(packet);
  }
  t.pts_entries = presentation_times(packets);
  return t;
}

std::expected<FrameIndexTable, FrameIndexError> load_or_build_frame_index(const fs::path& source,
                                                                          const std::optional<fs::path>& cache_file) {
  if (cache_file) {
    // A cache file that does not read only means a fresh scan.
    if (auto cached = FrameIndexTable::from_json(*cache_file)) return std::move(*cached);
  }
  auto built = build_frame_index(source);
  if (!built) return std::unexpected(built.error());
  if (cache_file) {
    // The table is good without its cache file; the next load scans again.
    if (auto stored = built->to_json(*cache_file); !stored)
      log::warn(kLogTarget, "Could not store the frame index: {}", stored.error().message());
  }
  return std::move(*built);
}

}  // namespace quarn::video
