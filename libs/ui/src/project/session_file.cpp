/*
 * Saves the view state of an editing session as JSON and brings it back. Writing goes from
 * SessionState to text to an atomically replaced file named by the key, after which the folder is
 * trimmed to its newest files. Restoring reads and checks that file, and apply_session_state then
 * fits the values to the project now open, since the record may hold an index or a time that
 * project does not have.
 */
#include "quarn/ui/project/session_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "project/assign_field.hpp"
#include "quarn/core/json/defaulted_record.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/timeline/view_state.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The order is tied to the case numbers in read_session_state_json: "playhead" is at index 1 and
// is read by case 1. Adding or moving a key means changing both.
constexpr std::array<std::string_view, 9> kSessionKeys = {
    "seq_idx",      "playhead",           "pixels_per_second", "scroll_x",       "scroll_y",
    "track_height", "show_opacity_bands", "selected_clip_ids", "active_track_id"};
constexpr std::array<std::string_view, 2> kTimeKeys = {"num", "den"};
constexpr std::array<json::ReadKeys, 2> kSessionLevels = {json::ReadKeys(kSessionKeys), json::ReadKeys(kTimeKeys)};

json::FieldStatus read_ids(std::vector<std::string>& out, const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  // The ids read replace the list already in the record rather than add to it.
  out.clear();
  for (const json::Value& item : v.as_array()) {
    auto s = json::read_string(item);
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return {};
}

// The writer's rule for non-finite values (a number, never null) keeps every value
// one the reader accepts, so one odd value cannot lose the whole record.
void write_float(json::Writer& w, std::string_view key, float x) {
  w.key(key);
  w.f32(x);
}

// The zoom and the lane height are kept within what the timeline allows as they are
// read, so that the record holds what a later write gives back unchanged.
json::FieldStatus read_clamped(float& field, const json::Value& v, float lo, float hi) {
  auto read = json::read_f32(v);
  if (!read) return std::unexpected(std::move(read.error()));
  // Needs lo to be no greater than hi. A NaN would come through the clamp unchanged, as every
  // comparison with it is false.
  field = std::clamp(*read, lo, hi);
  return {};
}

}  // namespace

// Every key is written, in the order of kSessionKeys. A missing active track is written as null,
// which the optional string reader takes back.
std::string session_state_json(const SessionState& s) {
  json::Writer w;
  w.begin_object();
  w.key("seq_idx");
  w.u64(s.seq_idx);
  w.key("playhead");
  s.playhead.to_json(w);
  write_float(w, "pixels_per_second", s.pixels_per_second);
  write_float(w, "scroll_x", s.scroll_x);
  write_float(w, "scroll_y", s.scroll_y);
  write_float(w, "track_height", s.track_height);
  w.key("show_opacity_bands");
  w.boolean(s.show_opacity_bands);
  w.key("selected_clip_ids");
  w.begin_array();
  for (const auto& id : s.selected_clip_ids) w.string(id);
  w.end_array();
  w.key("active_track_id");
  if (s.active_track_id)
    w.string(*s.active_track_id);
  else
    w.null();
  w.end_object();
  return std::move(w).take();
}

// Fails as a whole: a syntax error or a field of the wrong type returns the error and no partly
// filled state.
std::expected<SessionState, json::ReadError> read_session_state_json(std::string_view text) {
  auto value = json::parse_in_file_order(text, kSessionLevels);
  if (!value) return std::unexpected(std::move(value.error()));
  return json::read_defaulted<SessionState>(
      *value, "SessionState", kSessionKeys,
      [](SessionState& r, std::size_t i, const json::Value& x) -> json::FieldStatus {
        switch (i) {
          case 0: return assign_field(r.seq_idx, json::read_u64(x));
          case 1: return assign_field(r.playhead, core::Time::from_json_value(x));
          case 2: return read_clamped(r.pixels_per_second, x, kMinPixelsPerSecond, kMaxPixelsPerSecond);
          case 3: return assign_field(r.scroll_x, json::read_f32(x));
          case 4: return assign_field(r.scroll_y, json::read_f32(x));
          case 5: return read_clamped(r.track_height, x, kMinTrackHeight, kMaxTrackHeight);
          case 6: return assign_field(r.show_opacity_bands, json::read_bool(x));
          case 7: return read_ids(r.selected_clip_ids, x);
          // Index 8, "active_track_id", lands here. A key added after it would land here too
          // unless it gets its own case.
          default: return assign_field(r.active_track_id, json::read_optional_string(x));
        }
      });
}

// Every regular file in the folder counts towards the limit, whatever its name, so nothing else
// should be kept there.
void trim_folder_to_newest(const fs::path& folder, std::size_t keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    // symlink_status: a link is never followed, so neither it nor its target goes.
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto mtime = it->last_write_time(entry_ec);
    // A file whose time cannot be read is neither counted nor removed.
    if (entry_ec) continue;
    files.emplace_back(mtime, it->path());
  }
  if (files.size() <= keep) return;
  // Newest first, so the indexes from keep onwards are the oldest: with keep 2 and three files,
  // only index 2 is removed. Equal times stay in listing order.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < files.size(); ++i) {
    std::error_code rm;
    fs::remove(files[i].second, rm);
  }
}

void write_session_state_file(const fs::path& sessions_dir, const std::string& key, const SessionState& state) {
  std::error_code ec;
  fs::create_directories(sessions_dir, ec);
  // Trimming follows only a successful write, so a failed one costs no older record. The file just
  // written is among the newest and survives the trim.
  if (!platform::write_file_atomically(sessions_dir / (key + ".json"), session_state_json(state))) return;
  trim_folder_to_newest(sessions_dir, kMaxSessionFiles);
}

std::optional<SessionState> restore_session_state(const fs::path& sessions_dir, const std::string& key) {
  auto text = platform::read_whole_file(sessions_dir / (key + ".json"));
  // A missing file, invalid UTF-8 and unreadable JSON all give nullopt, so a caller cannot tell a
  // damaged record from none.
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  auto state = read_session_state_json(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

void apply_session_state(core::EditorState& edit, DocumentState& document, ViewState& view_state,
                         const SessionState& s) {
  const std::size_t count = edit.project().sequences.size();
  // An index past the end picks the last sequence: 7 with three sequences gives 2. The empty
  // project is handled first because count - 1 would wrap, and the minimum is taken in 64 bits
  // before narrowing.
  edit.active_sequence = count == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(s.seq_idx, count - 1));
  TimelineViewState& view = view_state.timeline;
  // A zero, negative or non-finite zoom leaves the view's present value alone; a usable one is
  // clamped again, as the state need not have come through the reader.
  if (std::isfinite(s.pixels_per_second) && s.pixels_per_second > 0.0f)
    view.pixels_per_second = std::clamp(s.pixels_per_second, kMinPixelsPerSecond, kMaxPixelsPerSecond);
  if (std::isfinite(s.track_height) && s.track_height > 0.0f)
    view.track_height = std::clamp(s.track_height, kMinTrackHeight, kMaxTrackHeight);
  if (std::isfinite(s.scroll_x)) view.scroll_x = s.scroll_x;
  // Vertical scroll stops at zero, while horizontal scroll may be negative.
  if (std::isfinite(s.scroll_y)) view.scroll_y = std::max(s.scroll_y, 0.0f);
  view.opacity_bands = s.show_opacity_bands;
  Selection selection;
  collect_ids_into_set(s, selection);
  set_selection(edit, document, std::move(selection));
  // A negative playhead becomes zero, and one past the sequence end is moved back to it.
  const core::Time zero{};
  if (s.playhead < zero)
    edit.playhead = zero;
  else
    edit.playhead = std::min(s.playhead, edit.sequence_end);
}

}  // namespace quarn::ui
