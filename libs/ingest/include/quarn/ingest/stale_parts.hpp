#pragma once
// Temporary files that a process left behind when it ended mid-way: part files of
// cache builders ("{name}.part-{pid}..."), an export's mixed audio and the output it
// was writing, and the atomic writer's temporaries (".{name}.tmp-{pid}-{n}") of the
// transcripts, frame indexes and analyses kept in the cache. Removed at start-up once
// their process no longer runs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::ingest {

// The process id of a part-file name: the text after its last ".part-" up to the
// next "." or the end, as an unsigned 32-bit decimal (a leading "+" allowed).
std::optional<std::uint32_t> part_file_pid(std::string_view name) noexcept;

// Whether a process of that id exists (ours or another user's).
bool process_is_running(std::uint32_t pid) noexcept;

// An export's temporaries. The mixed audio "quarn_export_audio_{pid}.wav" and a note
// "quarn_export_output.part-{pid}" naming the output's temporary go into the folder
// the export is given (the cache root); the output's temporary sits beside the output,
// hidden, with the output's extension last so that it keeps its format:
// "/films/cut.mp4" is written as "/films/.cut.part-{pid}.mp4".
std::string export_audio_file_name(std::uint32_t pid);
std::optional<std::uint32_t> export_audio_pid(std::string_view name) noexcept;
std::string export_output_note_name(std::uint32_t pid);
std::filesystem::path export_output_part_path(const std::filesystem::path& output, std::uint32_t pid);

// Removes the folder's own part files, export temporaries and atomic-writer
// temporaries (not those in subfolders) of other processes that no longer run, with
// the output temporaries their notes name. Returns how many files went; every failure
// is passed over.
std::size_t remove_stale_part_files(const std::filesystem::path& root, std::uint32_t own_pid);

}  // namespace quarn::ingest
