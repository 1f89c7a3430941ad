// Results of the ingest worker applied on the UI thread, and the placement of one
// media item on the lanes of a sequence.
#include <algorithm>

#include <fmt/core.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ingest/filmstrip_job.hpp"
#include "quarn/ingest/thumb_strip.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

namespace {

std::string shown_path(const std::filesystem::path& p) {
  std::string text = p.string();
  return text;
}

// The first lane whose tracks of the kinds are there, unlocked and free over the span.
std::optional<std::size_t> unlocked_free_lane(const core::Sequence& seq, std::span<const core::TrackKind> kinds,
                                              core::Time start, core::Time end) {
  // Lanes are tried from the lowest; a lane that lacks one of the wanted tracks is passed over.
  for (std::size_t lane = 0; lane < core::lane_count(seq); ++lane) {
    const bool free = std::ranges::all_of(kinds, [&](core::TrackKind k) {
      const std::size_t t = core::track_in_lane(lane, k);
      return t < seq.tracks.size() && !seq.tracks[t].locked && !core::overlaps_span(seq.tracks[t], start, end);
    });
    if (free) return lane;
  }
  return std::nullopt;
}

}  // namespace

// Looks for the strip in memory first, then on disk, and starts a worker only when neither has it.
// A source with no strip path gets no strip.
void start_filmstrip(JobState& jobs, MediaState& media, const std::string& media_id,
                     const std::filesystem::path& source, bool still) {
  if (media.filmstrip_cache.contains(media_id)) return;
  const auto path = ingest::thumb_strip_path(source);
  if (!path) return;
  if (auto strip = ingest::ThumbStrip::open(*path)) {
    media.filmstrip_cache.insert(media_id, std::move(*strip));
    return;
  }
  // Whatever is there failed to open: it is rebuilt.
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  // Creates the slot for this media id when there is none; the worker's handle lives there.
  auto& slot = jobs.filmstrips[media_id];
  const auto kind = still ? ingest::FilmstripSource::Still : ingest::FilmstripSource::Video;
  // A still's strip is decoded on this thread, behind the window's own work.
  (void)log::spawn_named_worker(
      slot, "",
      [source, kind]() -> FilmstripOutcome {
        auto built = ingest::extract_filmstrip_job(source, kind);
        // A failed build ends as an empty outcome rather than an error.
        if (!built) return std::nullopt;
        return *built;
      },
      woken_on_end({.background = true}));
}

// Appends the ids of new clips to clip_ids and returns the time where the next item can start: a 4
// s item placed at 10 s returns 14 s. An item with neither video nor audio places nothing and
// returns start unchanged.
core::Time place_media_on_lanes(core::Sequence& seq, const core::MediaItem& item, core::Time start, float new_lane_gain,
                                std::vector<std::string>& clip_ids) {
  const core::Time end = start + item.duration;
  if (item.kind == core::MediaKind::Still) {
    const std::size_t track = core::video_track_for_span(seq, std::nullopt, start, item.duration);
    std::string id = seq.fresh_clip_id(fmt::format("{}-still", item.id));
    clip_ids.push_back(id);
    core::Clip clip = core::Clip::generated(
        std::move(id), core::StillContent{core::StillRef{item.id, core::Anchor::Center}, item.duration}, start);
    auto& clips = seq.tracks[track].clips.mut();
    clips.push_back(std::move(clip));
    // The new clip was added at the back, but the track may hold later ones; sorting by start puts
    // it in its place.
    std::ranges::stable_sort(clips, {}, &core::Clip::timeline_start);
    return end;
  }
  std::vector<core::TrackKind> kinds;
  if (item.has_video)
    kinds = {core::TrackKind::Video, core::TrackKind::Audio};
  else if (item.has_audio)
    kinds = {core::TrackKind::Audio};
  else
    return start;
  const bool linked = item.has_video && item.has_audio;
  std::size_t lane = 0;
  if (auto free = unlocked_free_lane(seq, kinds, start, end)) {
    lane = *free;
  } else {
    lane = core::append_lane(seq);
    // The given gain applies only to a lane created here for an item without video. Lanes that
    // already exist keep theirs.
    if (!item.has_video) seq.tracks[core::track_in_lane(lane, core::TrackKind::Audio)].gain = new_lane_gain;
  }
  std::optional<std::string> link;
  // One id is drawn for the whole item, so its video and audio clips share the same link.
  if (linked) link = seq.next_id_with("l");
  for (const core::TrackKind kind : kinds) {
    // Lanes count from 1 in the id: item "a7" on the first lane proposes "a7-1v" and "a7-1a".
    std::string id =
        seq.fresh_clip_id(fmt::format("{}-{}{}", item.id, lane + 1, kind == core::TrackKind::Video ? 'v' : 'a'));
    clip_ids.push_back(id);
    core::Clip clip = core::Clip::create(std::move(id), item.id, core::Time{}, item.duration, start);
    clip.link_id = link;
    seq.tracks[core::track_in_lane(lane, kind)].clips.mut().push_back(std::move(clip));
  }
  return end;
}

// Takes one worker result into the editor. Results from an older generation or for a closed batch
// are dropped. The rest fill the media maps and then either finish a reload or add a new item to
// the bin and, if asked, to the lanes. Every path that finds its batch ends in
// finish_import_batch, which the batch needs in order to close.
void apply_ingest_result(Editor& app, IngestResult result) {
  auto& ch = app.jobs.ingest;
  // Its media id may be pending again in the project opened since.
  if (result.generation != ch.generation) return;
  // Cleared before the batch is looked up, so the id does not stay pending when its batch is gone.
  ch.pending_ids.erase(result.media_id);
  auto batch_it = ch.batches.find(result.batch);
  if (batch_it == ch.batches.end()) return;
  const std::uint64_t batch_no = result.batch;
  const std::string path_text = shown_path(result.path);
  if (const auto* failure = std::get_if<ProbeFailure>(&result.outcome)) {
    batch_it->second.failures.push_back(fmt::format("{}: {}", path_text, failure->text));
    finish_import_batch(app, batch_no);
    return;
  }
  ProbeInfo& info = std::get<ProbeInfo>(result.outcome);
  if (info.dimensions) app.media.picture_sizes.insert_or_assign(result.media_id, *info.dimensions);
  if (info.has_video || result.still) start_filmstrip(app.jobs, app.media, result.media_id, result.path, result.still);
  if (!result.still) {
    app.media.proxy_sources.insert_or_assign(result.media_id, path_text);
    app.media.open_sources.insert(path_text);
    if (info.has_video && app.decoding.decoder) {
      if (auto opened = app.decoding.decoder->open_source(result.media_id, path_text); opened) {
        if (info.frame_index)
          app.decoding.decoder->lock_pool()->set_frame_index(result.media_id, info.frame_index->pts_entries);
      } else {
        // A source the decoder cannot open is still imported; only its preview is reported as
        // unavailable.
        app.edit.status_line =
            log::log_failure(fmt::format("Preview unavailable for {}", result.media_id), opened.error());
      }
    }
  }
  // Missing audio is listed among the batch's failures, yet the item itself still goes in.
  if (const auto* failed = std::get_if<AudioFailure>(&info.audio)) {
    batch_it->second.failures.push_back(fmt::format("{}: audio unavailable ({})", path_text, failed->text));
  } else if (const auto* buffer = std::get_if<audio::SharedAudioBuffer>(&info.audio)) {
    if (info.loudness) app.media.loudness.insert_or_assign(result.media_id, *info.loudness);
    if (info.peaks) app.media.waveforms.insert_or_assign(result.media_id, std::move(*info.peaks));
    app.media.pcm.insert_or_assign(result.media_id, *buffer);
  }
  // Valid only until finish_import_batch, which can remove the batch; all counters are updated
  // before that call.
  ImportBatch& batch = batch_it->second;
  // After the item is in the bin, so that the proxies of earlier runs are found.
  const bool proxied = !result.still && info.has_video;
  // The project already has this item, so a reload adds nothing to the bin or the lanes. The audio
  // is resynced because the PCM map has just changed.
  if (result.kind == IngestKind::Reload) {
    if (proxied) register_proxy_source(app, path_text, result.media_id);
    ++batch.imported;
    resync_audio(app);
    finish_import_batch(app, batch_no);
    return;
  }
  core::MediaItem item;
  item.id = result.media_id;
  item.file_path = path_text;
  item.duration = info.duration;
  item.has_video = info.has_video;
  item.has_audio = info.has_audio;
  item.kind = result.still ? core::MediaKind::Still : core::MediaKind::Timed;
  // The bin entry and the clips go into one copy, so a single commit brings in both.
  core::Project next = app.project();
  next.media_bin.insert(item);
  std::vector<std::string> clip_ids;
  std::optional<core::Time> end;
  if (core::Sequence* seq = app.active_sequence_in(next);
      seq != nullptr && batch.placement.kind != ImportPlacement::Kind::BinOnly) {
    // The first item goes to the end of the sequence, later ones follow on. In a 60 s sequence,
    // items of 10 s and 5 s start at 60 and 70, and next_time ends at 75.
    const core::Time start = batch.next_time ? *batch.next_time : core::end_time(*seq);
    end = place_media_on_lanes(*seq, item, start, 0.35f, clip_ids);
  }
  core::commit_edit(app.edit, std::move(next));
  if (proxied) register_proxy_source(app, path_text, item.id);
  if (!clip_ids.empty()) {
    // The first imported item replaces the selection and later ones add to it, so this test must
    // come before imported is raised.
    if (batch.imported == 0) app.edit.selection.clear();
    app.edit.selection.insert(clip_ids.begin(), clip_ids.end());
  }
  ++batch.imported;
  if (item.kind == core::MediaKind::Still && !clip_ids.empty()) ++batch.stills_placed;
  if (end) batch.next_time = *end;
  finish_import_batch(app, batch_no);
}

// Applies every result that is waiting, without blocking, and returns once the channel is empty or
// its worker has gone.
void poll_ingest_channel(Editor& app) {
  auto& ch = app.jobs.ingest;
  while (ch.results) {
    std::optional<IngestResult> result;
    const auto got = ch.results->try_recv(result);
    if (got == log::TryRecv::Value) {
      if (ch.in_flight > 0) --ch.in_flight;
      apply_ingest_result(app, std::move(*result));
      continue;
    }
    if (got == log::TryRecv::Disconnected) {
      // With the receiver gone, the loop condition fails on later polls until a new channel is set
      // up.
      ch.results.reset();
      ch.requests.reset();
      ch.in_flight = 0;
      // What the dead worker still owed would otherwise keep its batch open.
      std::vector<std::uint64_t> open;
      // The numbers are copied first because finish_import_batch can erase from ch.batches, which
      // would break a loop over the map.
      for (const auto& [no, batch] : ch.batches) open.push_back(no);
      for (const std::uint64_t no : open) {
        // Each pass records one owed item as failed, until the batch has its full count and is
        // closed.
        while (ch.batches.contains(no)) {
          ch.batches.at(no).failures.emplace_back("ingest worker stopped");
          finish_import_batch(app, no);
        }
      }
    }
    break;
  }
}

}  // namespace quarn::ui
