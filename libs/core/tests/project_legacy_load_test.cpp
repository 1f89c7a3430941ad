/*
 * Loads one old-format project text, checks what migration made of it, then saves the result and
 * loads it again. Both tests use the same constant, whose parts affect one another: ids in use,
 * images already in the bin, and an overlay that overlaps a clip in time. Expected ids such as t6
 * and logo-2 depend on the text as a whole, so adding a track, clip or media item to it can shift
 * them.
 */
#include <string>

#include <gtest/gtest.h>

#include "quarn/core/document/project_load.hpp"

using namespace quarn::core;

namespace {

// An older file: no schema version, a legacy overlay, image titles, a stretched
// clip and the flat export keys.
constexpr std::string_view kVersion0 = R"({
  "name": "Old",
  "media_bin": {"items": {
    "m1": {"id": "m1", "file_path": "/v/a.mp4", "duration": [10, 1], "has_video": true, "has_audio": true},
    "logo": {"id": "logo", "file_path": "/v/other.png", "duration": [5, 1], "has_video": true,
             "has_audio": false, "kind": "still"},
    "shared": {"id": "shared", "file_path": "/img/shared.png", "duration": [5, 1], "has_video": true,
               "has_audio": false, "kind": "still"}
  }},
  "sequences": [{
    "id": "seq1", "name": "S",
    "target": {"resolution": {"width": 1920, "height": 1080}, "fps": {"num": 30, "den": 1},
               "loudness_lufs": -14.0, "normalize_loudness": true,
               "safe_areas": {"action_safe": 0.93, "title_safe": 0.9}},
    "tracks": [
      {"id": "t1", "kind": "Video", "muted": false, "solo": false, "locked": false, "gain": 1.0, "clips": [
        {"id": "c-1", "source_id": "m1", "src_in": [0, 1], "src_out": [4, 1], "timeline_start": [0, 1],
         "gain": {"type": "Constant", "value": 1.0}, "fade_in": [0, 1], "fade_out": [0, 1],
         "crop": {"type": "Constant", "value": {"x": 0.0, "y": 0.0, "width": 0.5, "height": 0.5}},
         "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                     "rotation": 30.0, "opacity": 0.5}},
         "effects": [], "fill_mode": "Stretch"},
        {"id": "title-2", "src_in": [1, 1], "src_out": [5, 1], "timeline_start": [4, 1],
         "gain": {"type": "Constant", "value": 1.0}, "fade_in": [0, 1], "fade_out": [0, 1],
         "crop": {"type": "Constant", "value": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}},
         "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                     "rotation": 0.0, "opacity": 1.0}},
         "effects": [], "title": {"text": "", "anchor": "TopLeft", "kind": {"Image": {"path": "/img/logo.png"}}}},
        {"id": "title-3", "src_in": [0, 1], "src_out": [2, 1], "timeline_start": [8, 1],
         "gain": {"type": "Constant", "value": 1.0}, "fade_in": [0, 1], "fade_out": [0, 1],
         "crop": {"type": "Constant", "value": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}},
         "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                     "rotation": 0.0, "opacity": 1.0}},
         "effects": [], "title": {"text": "", "kind": {"Image": {"path": "/img/logo.png"}}}},
        {"id": "title-4", "src_in": [0, 1], "src_out": [1, 1], "timeline_start": [10, 1],
         "gain": {"type": "Constant", "value": 1.0}, "fade_in": [0, 1], "fade_out": [0, 1],
         "crop": {"type": "Constant", "value": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}},
         "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                     "rotation": 0.0, "opacity": 1.0}},
         "effects": [], "title": {"text": "Hello"}},
        {"id": "title-5", "src_in": [0, 1], "src_out": [1, 1], "timeline_start": [12, 1],
         "gain": {"type": "Constant", "value": 1.0}, "fade_in": [0, 1], "fade_out": [0, 1],
         "crop": {"type": "Constant", "value": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}},
         "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                     "rotation": 0.0, "opacity": 1.0}},
         "effects": [], "title": {"text": "", "kind": {"Image": {"path": "/img/shared.png"}}}}
      ]},
      {"id": "t2", "kind": "Audio", "muted": false, "solo": false, "locked": false, "gain": 1.0, "clips": []}
    ],
    "markers": [],
    "overlays": [{"id": "ov-9", "text": "Old text", "font_size": 40.0, "color": {"r": 255, "g": 255, "b": 0, "a": 255},
                  "outline_px": 1.0, "outline_color": {"r": 0, "g": 0, "b": 0, "a": 255}, "anchor": "Center",
                  "transform": {"type": "Constant", "value": {"position": [0.0, 0.0], "scale": [1.0, 1.0],
                                                              "rotation": 0.0, "opacity": 1.0}},
                  "time_range": {"start": [1, 1], "duration": [2, 1]}}]
  }],
  "settings": {"author": "Cy", "export_format": "webm", "export_crf": 40, "export_preset": " Medium "}
})";

}  // namespace

TEST(ProjectLegacyLoad, Version0FileBecomesTheCurrentDocument) {
  auto loaded = Project::from_json_str(kVersion0);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  const Project& p = *loaded;
  // The text has no schema_version, which counts as version 0; migration sets it to 1.
  EXPECT_EQ(p.schema_version, 1u);
  EXPECT_EQ(p.name, "Old");

  // Flat export keys: webm with vp9, the preset read loosely.
  EXPECT_EQ(p.settings.author, "Cy");
  // A description missing from the file stays unset and does not become an empty string.
  EXPECT_EQ(p.settings.description, std::nullopt);
  EXPECT_EQ(p.settings.export_target.container, Container::Webm);
  // The 40 is export_crf carried over. The preset " Medium " matches despite its capital and the
  // surrounding blanks.
  EXPECT_EQ(p.settings.export_target.settings, (ExportSettings{ExportSettings::Vp9{40, H264Preset::Medium}}));

  ASSERT_EQ(p.sequences.size(), 1u);
  const Sequence& s = p.sequences.front();
  // Migration moves overlays instead of copying them, so nothing may stay behind in the old list.
  EXPECT_TRUE(s.overlays.empty());
  // The overlay overlaps c-1 on t1, so it went onto a new lane pair above, its ids
  // issued after those in use.
  ASSERT_EQ(s.tracks.size(), 4u);
  // The number is 6 and not 3 because it follows title-5, the highest suffix among the file's
  // tracks and clips: both kinds of id draw on one sequence. The new pair goes to the front and
  // pushes t1 and t2 to indexes 2 and 3.
  EXPECT_EQ(s.tracks[0].id, "t6");
  EXPECT_EQ(s.tracks[0].kind, TrackKind::Video);
  EXPECT_EQ(s.tracks[1].id, "t7");
  EXPECT_EQ(s.tracks[1].kind, TrackKind::Audio);
  EXPECT_EQ(s.tracks[2].id, "t1");
  EXPECT_EQ(s.tracks[3].id, "t2");

  const auto& clips = s.tracks[2].clips;
  ASSERT_EQ(clips.size(), 5u);
  // Stretch: the crop fills the frame; rotation and opacity kept.
  const Transform* t = clips[0].transform.constant_value();
  // constant_value() gives a pointer that is null when there is no constant, so it is checked
  // before the reads below.
  ASSERT_NE(t, nullptr);
  // The crop is half the frame on each axis, and 1 / 0.5 = 2 makes it fill the frame.
  EXPECT_EQ(t->scale, (std::array<float, 2>{2.0f, 2.0f}));
  // The crop sits at the top left with its centre at (0.25, 0.25), which is 0.25 short of the
  // frame's centre. Scaled by 2, that gap becomes a shift of 0.5 on each axis.
  EXPECT_EQ(t->position, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(t->rotation, 30.0f);
  EXPECT_EQ(t->opacity, 0.5f);
  const MediaContent* m = clips[0].media();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->source_id, "m1");
  EXPECT_EQ(m->src_out, Time::create(4, 1));

  // Image titles: one new still item shared by both clips, named after the file
  // with a free suffix; an image already in the bin is reused.
  const auto* still2 = std::get_if<StillContent>(&clips[1].content);
  const auto* still3 = std::get_if<StillContent>(&clips[2].content);
  const auto* still5 = std::get_if<StillContent>(&clips[4].content);
  ASSERT_TRUE(still2 && still3 && still5);
  // The clip ran from src_in 1 to src_out 5, so its length is 5 - 1 = 4; a still keeps the length
  // but no source position. The id "logo" already belongs to an item with another path, hence the
  // suffix.
  EXPECT_EQ(*still2, (StillContent{StillRef{"logo-2", Anchor::TopLeft}, Time::create(4, 1)}));
  // This title names no anchor in the file, so Center is the default.
  EXPECT_EQ(*still3, (StillContent{StillRef{"logo-2", Anchor::Center}, Time::create(2, 1)}));
  // The title's path equals the file_path of the item "shared", so that item's id is used and
  // nothing is added to the bin.
  EXPECT_EQ(still5->still.source_id, "shared");
  // A title without a kind is plain text and stays a title; it is the Image kind that turns into a
  // still.
  const auto* text_title = std::get_if<TitleContent>(&clips[3].content);
  ASSERT_NE(text_title, nullptr);
  EXPECT_EQ(text_title->title.text, "Hello");
  EXPECT_EQ(text_title->length, Time::create(1, 1));

  // Three items come from the file and one is new. A separate item for each of the two logo clips
  // would make five.
  EXPECT_EQ(p.media_bin.items.size(), 4u);
  const MediaItem* made = p.media_bin.get("logo-2");
  ASSERT_NE(made, nullptr);
  // Fields not assigned below keep their defaults and are compared too, so migration may set
  // nothing beyond these.
  MediaItem expected;
  expected.id = "logo-2";
  expected.file_path = "/img/logo.png";
  // The 4 is the length of title-2, which is both the first and the longer of the two clips that
  // use this item.
  expected.duration = Time::create(4, 1);
  expected.has_video = true;
  expected.kind = MediaKind::Still;
  EXPECT_EQ(*made, expected);

  // The overlay is a title clip now, keeping its id, text and span.
  ASSERT_EQ(s.tracks[0].clips.size(), 1u);
  const Clip& ov = s.tracks[0].clips[0];
  EXPECT_EQ(ov.id, "ov-9");
  // The old time_range of start 1 and duration 2 splits into timeline_start and the title's
  // length. It covers 1 to 3, inside the 0 to 4 of c-1, which is why t1 had no room for it.
  EXPECT_EQ(ov.timeline_start, Time::create(1, 1));
  const auto* ov_title = std::get_if<TitleContent>(&ov.content);
  ASSERT_NE(ov_title, nullptr);
  EXPECT_EQ(ov_title->title.text, "Old text");
  EXPECT_EQ(ov_title->title.font_size, 40.0f);
  EXPECT_EQ(ov_title->length, Time::create(2, 1));

  // Ids made after the load repeat none in use, the migrated overlay's included.
  Sequence copy = s;
  // The highest suffix is now the 9 of ov-9, so the next number is 10 even under another prefix.
  // The id is drawn on a copy because the loaded project is held const.
  EXPECT_EQ(copy.fresh_clip_id("c"), "c-10");
}

TEST(ProjectLegacyLoad, SavedAgainInTheCurrentForm) {
  auto loaded = Project::from_json_str(kVersion0);
  ASSERT_TRUE(loaded.has_value());
  const std::string text = loaded->to_json();
  EXPECT_EQ(text.find("fill_mode"), std::string::npos);
  // The quotes are part of the search, so only the whole quoted word matches, not a longer name
  // containing it.
  EXPECT_EQ(text.find("\"overlays\""), std::string::npos);
  EXPECT_EQ(text.find("export_format"), std::string::npos);
  EXPECT_NE(text.find("\"schema_version\": 1"), std::string::npos);
  auto again = Project::from_json_str(text);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  // The saved text carries version 1 and is read without migration, so equality means that the
  // current form holds everything migration produced.
  EXPECT_EQ(*again, *loaded);
}
