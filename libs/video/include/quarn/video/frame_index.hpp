#pragma once

// The presentation times of a video source's frames, scanned once from its packets
// and kept in the cache as "{key}.source-index.json".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::video {

struct FrameIndexError {
    std::string message;
};

struct FrameIndexTable {
    std::uint32_t time_base_num = 0;
    std::uint32_t time_base_den = 0;
    std::uint64_t stream_index = 0;
    // In the order the packets were read (decoding order), duplicates kept.
    std::vector<std::int64_t> pts_entries;

    // Reads and parses the whole file.
    static std::expected<FrameIndexTable, FrameIndexError> from_json(const std::filesystem::path& path);
    // Writes the file whole (created or truncated).
    std::expected<void, FrameIndexError> to_json(const std::filesystem::path& path) const;

    friend bool operator==(const FrameIndexTable&, const FrameIndexTable&) = default;
};

// Pretty JSON, two-space indent, keys time_base_num, time_base_den, stream_index,
// pts_entries; no newline after the closing brace.
std::string frame_index_json(const FrameIndexTable& table);
// Fails on malformed JSON, a missing key or a value of the wrong type.
std::expected<FrameIndexTable, FrameIndexError> read_frame_index_json(std::string_view text);

// "{key}.source-index.json".
std::string frame_index_file_name(std::string_view cache_key);

// Scans every packet of the best video stream.
std::expected<FrameIndexTable, FrameIndexError> build_frame_index(const std::filesystem::path& source);

// The cached table when `cache_file` reads, else a fresh scan (stored there when a
// cache file is given); none when the source cannot be indexed. The caller forms the
// cache file from the source's cache key, or passes none when no key can be formed.
std::optional<FrameIndexTable> load_or_build_frame_index(const std::filesystem::path& source,
                                                         const std::optional<std::filesystem::path>& cache_file);

}  // namespace quarn::video
