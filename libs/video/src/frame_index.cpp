#include "quarn/video/frame_index.hpp"

#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/core.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "input_file.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"

namespace fs = std::filesystem;

namespace quarn::video {

namespace {

// Far beyond any real index (a day of 60 fps is about 60 MB of text).
constexpr std::uintmax_t kMaxIndexFileBytes = 512u * 1024u * 1024u;
constexpr int kReadErrorLimit = 16;

std::unexpected<FrameIndexError> fail(std::string message) { return std::unexpected(FrameIndexError{std::move(message)}); }

std::expected<std::uint64_t, FrameIndexError> unsigned_field(const core::json::Value& root, std::string_view key,
                                                             std::uint64_t max) {
    const core::json::Value* v = root.find(key);
    if (!v) return fail(fmt::format("missing field `{}`", key));
    if (v->kind() != core::json::Kind::Unsigned || v->as_unsigned() > max)
        return fail(fmt::format("field `{}` is not an unsigned integer in range", key));
    return v->as_unsigned();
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
    auto root = core::json::parse_value_tree(text);
    if (!root) return fail(root.error().text());
    if (!root->is_object()) return fail("frame index is not a JSON object");
    FrameIndexTable t;
    auto num = unsigned_field(*root, "time_base_num", std::numeric_limits<std::uint32_t>::max());
    if (!num) return std::unexpected(num.error());
    auto den = unsigned_field(*root, "time_base_den", std::numeric_limits<std::uint32_t>::max());
    if (!den) return std::unexpected(den.error());
    auto stream = unsigned_field(*root, "stream_index", std::numeric_limits<std::uint64_t>::max());
    if (!stream) return std::unexpected(stream.error());
    t.time_base_num = static_cast<std::uint32_t>(*num);
    t.time_base_den = static_cast<std::uint32_t>(*den);
    t.stream_index = *stream;
    const core::json::Value* list = root->find("pts_entries");
    if (!list) return fail("missing field `pts_entries`");
    if (!list->is_array()) return fail("field `pts_entries` is not a list");
    t.pts_entries.reserve(list->as_array().size());
    for (const core::json::Value& e : list->as_array()) {
        if (e.kind() == core::json::Kind::Signed)
            t.pts_entries.push_back(e.as_signed());
        else if (e.kind() == core::json::Kind::Unsigned &&
                 e.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            t.pts_entries.push_back(static_cast<std::int64_t>(e.as_unsigned()));
        else
            return fail("field `pts_entries` holds a value that is not a 64-bit integer");
    }
    return t;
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
    if (in.gcount() != static_cast<std::streamsize>(text.size())) return fail(fmt::format("cannot read {}", path.string()));
    return read_frame_index_json(text);
}

std::expected<void, FrameIndexError> FrameIndexTable::to_json(const fs::path& path) const {
    const std::string text = frame_index_json(*this);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(fmt::format("cannot write {}", path.string()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", path.string()));
    return {};
}

std::expected<FrameIndexTable, FrameIndexError> build_frame_index(const fs::path& source) {
    auto input = detail::open_input_file(source.string());
    if (!input) return fail(input.error().message);
    AVFormatContext* ctx = input->get();
    const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return fail(fmt::format("no video stream in {}", source.string()));

    FrameIndexTable t;
    t.stream_index = static_cast<std::uint64_t>(stream);
    t.time_base_num = static_cast<std::uint32_t>(ctx->streams[stream]->time_base.num);
    t.time_base_den = static_cast<std::uint32_t>(ctx->streams[stream]->time_base.den);
    AVPacket* packet = av_packet_alloc();
    if (!packet) return fail("out of memory");
    int errors_in_a_row = 0;
    for (;;) {
        const int rc = av_read_frame(ctx, packet);
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            // A read error at the end of the input, or a run of them, ends the scan.
            if (ctx->pb && (avio_feof(ctx->pb) || ctx->pb->error != 0)) break;
            if (++errors_in_a_row >= kReadErrorLimit) break;
            continue;
        }
        errors_in_a_row = 0;
        if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) t.pts_entries.push_back(packet->pts);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return t;
}

std::optional<FrameIndexTable> load_or_build_frame_index(const fs::path& source,
                                                         const std::optional<fs::path>& cache_file) {
    if (cache_file) {
        if (auto cached = FrameIndexTable::from_json(*cache_file)) return std::move(*cached);
    }
    auto built = build_frame_index(source);
    if (!built) return std::nullopt;
    if (cache_file) (void)built->to_json(*cache_file);
    return std::move(*built);
}

}  // namespace quarn::video
