/*
 * Builds one project from fixed values, media first, then the clips that refer to it by id, then
 * the tracks that take copies of those clips. Values are picked so that optional fields appear
 * both set and unset, and animatable ones both constant and keyframed. Because tracks and clips
 * are copied into their containers, each must be complete before it is handed over.
 */
#pragma once
// A project holding every kind of clip and record, for the writer, reader and
// loader tests: two sequences, media, title, art and still clips, a linked pair,
// markers, keyframes, effects with ranges, a legacy overlay, transcript edits.

#include "quarn/core/document/project.hpp"

namespace quarn::core::fixtures {

inline Project project_fixture() {
  Project p = Project::create();
  // The quotes make the writer escape a string; the line break in the title text further down does
  // the same for a control character.
  p.name = "Fixture \"one\"";
  p.settings.author = "Ada";
  p.settings.export_target.container = Container::Mkv;

  MediaItem video;
  video.id = "m1";
  video.file_path = "media/clip one.mp4";
  video.absolute_path = "/home/ada/media/clip one.mp4";
  video.duration = Time::create(10, 1);
  video.has_video = true;
  video.has_audio = true;
  video.transcript_edits.push_back(TranscriptEdit{TranscriptEdit::Reword{Time::create(3, 2), "hello"}});
  p.media_bin.insert(video);

  // absolute_path is left unset here, unlike on the video, so both forms of that optional field
  // occur.
  MediaItem still;
  still.id = "m2";
  still.file_path = "/pictures/logo.png";
  still.duration = Time::create(5, 1);
  still.has_video = true;
  still.kind = MediaKind::Still;
  p.media_bin.insert(still);

  MediaItem sound;
  // The second sequence's audio clip names this id, so the two must change together.
  sound.id = "builtin-whoosh";
  sound.file_path = "";
  sound.duration = Time::create(3, 4);
  sound.has_audio = true;
  sound.origin = MediaOrigin::builtin("whoosh");
  p.media_bin.insert(sound);

  // s refers into p.sequences, so all work on it is done before the second sequence is pushed,
  // which may move the elements.
  Sequence& s = p.sequences.front();
  Track v = Track::create(s.next_id_with("t"), TrackKind::Video);
  Track a = Track::create(s.next_id_with("t"), TrackKind::Audio);
  a.gain = 0.8f;
  // The video and audio clips below share this id, and that is what makes them a linked pair.
  const std::string link = s.next_id_with("l");

  Clip cv = Clip::create(s.fresh_clip_id("v"), "m1", Time::create(1, 1), Time::create(4, 1), Time::create(0, 1));
  cv.link_id = link;
  // Three keyframes at 0, 0.5 and 2 s, each with a different interpolation, inside a clip that
  // lasts 3 s.
  cv.gain = Animatable<float>::keyframed({{Time::create(0, 1), 1.0f, Interpolation::Linear},
                                          {Time::create(1, 2), 0.62f, Interpolation::EaseInOut},
                                          {Time::create(2, 1), 0.0f, Interpolation::Hold}});
  cv.crop = Animatable<Rect>::constant(Rect{0.1f, 0.0f, 0.8f, 1.0f});
  Transform moved;
  moved.position = {0.25f, -0.5f};
  moved.rotation = 12.5f;
  cv.transform = Animatable<Transform>::keyframed({{Time::create(0, 1), Transform::identity(), Interpolation::Linear},
                                                   {Time::create(1, 1), moved, Interpolation::Linear}});
  if (auto blur = new_effect_instance("blur", "fx-blur-1")) {
    // The blur is limited to 0.5 s up to 1.5 s, while the fade after it is given no range, so both
    // cases are present.
    blur->time_range = TimeRange::create(Time::create(1, 2), Time::create(1, 1));
    cv.effects.push_back(*blur);
  }
  if (auto fade = new_effect_instance("fade", "fx-fade-1")) cv.effects.push_back(*fade);

  Clip ca = Clip::create(s.fresh_clip_id("a"), "m1", Time::create(1, 1), Time::create(4, 1), Time::create(0, 1));
  ca.link_id = link;
  // This replaces the whole content, so the source id and the in and out times given to create
  // have to be repeated.
  ca.content = MediaContent{"m1", Time::create(1, 1), Time::create(4, 1), 0.5f, false, false};
  ca.fade_in = Time::create(1, 10);
  if (auto eq = new_effect_instance("eq", "fx-eq-1")) ca.effects.push_back(*eq);

  Title title;
  title.text = "Opening\ntitle";
  title.font_size = 64.0f;
  title.color = Rgba8{255, 255, 255, 255};
  title.outline_px = 2.5f;
  title.outline_color = Rgba8{0, 0, 0, 200};
  title.anchor = Anchor::BottomCenter;
  // Starts at 3 s, just where the first clip ends. The art clip follows at 6, the still at 8 and
  // the frozen clip at 11, so nothing on the track overlaps.
  Clip ct = Clip::generated(s.fresh_clip_id("title"), TitleContent{title, Time::create(3, 1)}, Time::create(3, 1));

  Clip cart = Clip::generated(
      s.fresh_clip_id("art"),
      ArtContent{ArtRef{"arrow", Anchor::TopRight, Rgba8{16, 185, 129, 255}}, Time::create(2, 1)}, Time::create(6, 1));
  Clip cstill = Clip::generated(s.fresh_clip_id("img"),
                                StillContent{StillRef{"m2", Anchor::Center}, Time::create(5, 2)}, Time::create(8, 1));
  Clip frozen = Clip::create(s.fresh_clip_id("v"), "m1", Time::create(5, 1), Time::create(6, 1), Time::create(11, 1));
  std::get<MediaContent>(frozen.content).freeze_frame = true;

  // The clips are copied in start order; a change made to cv or the others after this point would
  // not reach the track.
  v.clips = CowVec<Clip>({cv, ct, cart, cstill, frozen});
  a.clips = CowVec<Clip>({ca});
  if (auto comp = new_effect_instance("compressor", "fx-comp-1")) a.effects.push_back(*comp);
  // Copies both tracks, so the compressor has to be on a before this line.
  s.tracks = {v, a};
  // One marker has no comment and the next has one.
  s.markers.push_back(Marker{"mk1", Time::create(5, 2), "Beat", "#ffcc44", std::nullopt});
  s.markers.push_back(Marker{"mk2", Time::create(7, 1), "Cut here", "#44ccff", std::string("tighten")});

  TextOverlay overlay;
  overlay.id = "ov1";
  overlay.text = "Legacy";
  overlay.font_size = 32.0f;
  overlay.color = Rgba8{255, 0, 0, 255};
  overlay.time_range = TimeRange::create(Time::create(1, 1), Time::create(2, 1));
  s.overlays.push_back(overlay);

  Sequence second = Sequence::create("seq2", "Short", RenderTarget::create_default());
  second.target.resolution = Resolution{1080, 1920};
  // 30000/1001 is about 29.97 frames a second, a rate whose denominator is not 1.
  second.target.fps = FrameRate{30000, 1001};
  second.target.normalize_loudness = false;
  Track v2 = Track::create(second.next_id_with("t"), TrackKind::Video);
  Track a2 = Track::create(second.next_id_with("t"), TrackKind::Audio);
  a2.muted = true;
  // Plays the whole 3/4 s sound from 1/3 s, a start time that has no exact decimal or binary form
  // and so must be kept as a fraction.
  a2.clips = CowVec<Clip>({Clip::create(second.fresh_clip_id("s"), "builtin-whoosh", Time::create(0, 1),
                                        Time::create(3, 4), Time::create(1, 3))});
  // v2 stays without clips, so the project also holds an empty track.
  second.tracks = {v2, a2};
  second.captions.enabled = true;
  p.sequences.push_back(second);
  return p;
}

}  // namespace quarn::core::fixtures
