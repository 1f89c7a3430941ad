// Every record of the project file read from its object form and from its array
// form, the array form's length rules and defaults, and the whole fixture document
// rewritten positionally.

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "records_test_support.hpp"
#include "support/array_form.hpp"
#include "support/project_fixture.hpp"

using namespace quarn::core;
using quarn::core::testing::message_of;
using quarn::core::testing::tree;
namespace qt = quarn::core::testing;

namespace {

// A plain function pointer, which fits the static from_json_value of each record. The result holds
// either the record or a ReadError.
template <typename T>
using Reader = std::expected<T, json::ReadError> (*)(const json::Value&);

// Reads `object` and `array` with one entry reader; both must succeed and agree.
template <typename T>
void expect_same(Reader<T> read, std::string_view object, std::string_view array) {
  // Many records go through this helper within one test, so both texts are attached to a failure
  // to tell which pair it came from.
  SCOPED_TRACE(std::string(object) + "  vs  " + std::string(array));
  const auto a = read(tree(object));
  const auto b = read(tree(array));
  // A failed ASSERT returns from this helper only. It keeps the dereference below from touching an
  // error result, and the caller still goes on to its next record.
  ASSERT_TRUE(a.has_value()) << message_of(a);
  ASSERT_TRUE(b.has_value()) << message_of(b);
  EXPECT_TRUE(*a == *b);
}

// Hides the record type behind a function from text to message, so that readers of different
// records fit in one table. The message is "ok" when reading succeeds.
template <typename T>
std::function<std::string(std::string_view)> msg(Reader<T> read) {
  return [read](std::string_view text) { return message_of(read(tree(text))); };
}

constexpr std::string_view kTime = R"({"num": 1, "den": 2})";

// The text in extra is put directly before the closing brace, so it has to begin with a comma. It
// may repeat a key that is already present, which one of the tests below uses. Some times are
// objects and others arrays, so nested records are read in both forms here too.
std::string clip_object(std::string_view extra = "") {
  return std::string(R"({"id": "c1", "source_id": "m1", "src_in": {"num": 1, "den": 1}, "src_out": [4, 1],
    "timeline_start": [0, 1], "gain": {"type": "Constant", "value": 0.5},
    "fade_in": [1, 200], "fade_out": [1, 200], "crop": {"type": "Constant", "value": [0, 0, 1, 1]},
    "transform": {"type": "Constant", "value": [[0, 0], [1, 1], 0, 1]}, "effects": [])") +
         std::string(extra) + "}";
}
// The first eleven of ClipWire's 19 slots, id through effects, with the same values as
// clip_object. The outer brackets are left out so that callers can append later slots before
// closing the array.
constexpr std::string_view kClipHead =
    R"("c1", "m1", [1, 1], [4, 1], [0, 1], ["Constant", 0.5], [1, 200], [1, 200], ["Constant", [0, 0, 1, 1]],
    ["Constant", [[0, 0], [1, 1], 0, 1]], [])";

}  // namespace

// The form is chosen separately at each level: many object texts contain arrays and many array
// texts contain objects. A reader that passed its own form down to nested records would fail here.
TEST(ArrayForms, SameRecordFromObjectAndArray) {
  // The null in the third slot stands for an optional field that the object simply omits; an array
  // cannot skip a slot in the middle. The kind is written as a bare name on one side and as a name
  // mapped to null on the other, and both mean the same variant.
  expect_same<MediaItem>(MediaItem::from_json_value,
                         R"({"id": "m1", "file_path": "a.mp4", "duration": {"num": 10, "den": 1},
                             "has_video": true, "has_audio": false,
                             "origin": {"builtin": {"asset_id": "logo"}}, "kind": "still",
                             "transcript_edits": [{"kind": "drop", "at": [3, 2]}]})",
                         R"(["m1", "a.mp4", null, [10, 1], true, false, {"builtin": {"asset_id": "logo"}},
                             {"still": null}, [{"kind": "drop", "at": {"num": 3, "den": 2}}]])");
  // Six of the nine slots are enough, because the last three have defaults.
  expect_same<MediaItem>(MediaItem::from_json_value,
                         R"({"id": "m", "file_path": "f", "duration": [1, 1], "has_video": true, "has_audio": true})",
                         R"(["m", "f", null, [1, 1], true, true])");
  // The key in the map, a, differs from the item's own id, b, and reading accepts that in both
  // forms.
  expect_same<MediaBin>(MediaBin::from_json_value,
                        R"({"items": {"a": {"id": "b", "file_path": "f", "duration": [1, 1], "has_video": true,
                             "has_audio": true}}})",
                        R"([{"a": ["b", "f", null, [1, 1], true, true]}])");
  expect_same<Resolution>(Resolution::from_json_value, R"({"width": 1920, "height": 1080})", "[1920, 1080]");
  expect_same<SafeAreas>(SafeAreas::from_json_value, R"({"action_safe": 0.93, "title_safe": 0.9})", "[0.93, 0.9]");
  // The object omits normalize_loudness, which then reads as false. The array must spell out
  // false, since safe_areas comes after it. The loudness is an integer on one side and a decimal
  // on the other.
  expect_same<RenderTarget>(RenderTarget::from_json_value,
                            R"({"resolution": [1080, 1920], "fps": {"num": 30000, "den": 1001}, "loudness_lufs": -16,
                                "safe_areas": {"action_safe": 0.9, "title_safe": 0.8}})",
                            R"([{"width": 1080, "height": 1920}, [30000, 1001], -16.0, false, [0.9, 0.8]])");
  expect_same<ClipWire>(ClipWire::from_json_value, clip_object(), "[" + std::string(kClipHead) + "]");
  // Fills the eight slots after the head. The object's fill_frame key lands in the same field as
  // the array's fill slot, and a still without an anchor equals one that says Center.
  expect_same<ClipWire>(ClipWire::from_json_value,
                        clip_object(R"(, "freeze_frame": true, "speed": 2, "preserve_pitch": false, "link_id": "l1",
                                       "fill_frame": "Stretch", "title": {"text": "Hi"}, "art": ["arrow"],
                                       "still": {"source_id": "m2"})"),
                        "[" + std::string(kClipHead) +
                            R"(, true, 2.0, false, "l1", "Stretch", ["Hi"], {"id": "arrow"}, ["m2", "Center"]])");
  // The two colours swap forms between the texts, so each side reads one colour as an object and
  // one as an array.
  expect_same<Title>(Title::from_json_value,
                     R"({"text": "Hi", "font_size": 48, "color": [1, 2, 3, 4], "outline_px": 1,
                         "outline_color": {"r": 0, "g": 0, "b": 0, "a": 9}, "anchor": "TopLeft",
                         "font_path": "f.ttf", "kind": {"Image": {"path": "p.png"}}})",
                     R"(["Hi", 48, {"r": 1, "g": 2, "b": 3, "a": 4}, 1, [0, 0, 0, 9], {"TopLeft": null}, "f.ttf",
                         {"Image": {"path": "p.png"}}])");
  // A tint of null is a value of its own here and differs from leaving the tint out, which gives
  // opaque white.
  expect_same<ArtRef>(ArtRef::from_json_value, R"({"id": "x", "anchor": "TopRight", "tint": null})",
                      R"(["x", "TopRight", null])");
  expect_same<StillRef>(StillRef::from_json_value, R"({"source_id": "s1"})", R"(["s1"])");
  // The clip and the effect are themselves positional inside the positional track. The effect
  // carries a null in its time range slot, which its object form leaves out.
  expect_same<Track>(Track::from_json_value,
                     R"({"id": "t1", "kind": "Audio", "muted": true, "solo": false, "locked": true, "gain": 0.8,
                         "clips": [)" +
                         clip_object() + R"(],
                         "effects": [{"id": "e", "kind": "gain", "enabled": true, "params": {}}]})",
                     R"(["t1", {"Audio": null}, true, false, true, 0.8, [[)" + std::string(kClipHead) +
                         R"(]], [["e", "gain", true, null, {}]]])");
  // The last field may be absent from the object, but the array has to hold a null for it: four
  // elements are refused in the length test.
  expect_same<Marker>(Marker::from_json_value,
                      R"({"id": "mk", "time": {"num": 5, "den": 2}, "name": "Beat", "color": "#ffcc44"})",
                      R"(["mk", [5, 2], "Beat", "#ffcc44", null])");
  // The slot order is not that of Title: the kind comes second here, before the text. The array
  // has 11 of 12 slots; the final null is required, while the twelfth slot may be left off.
  expect_same<TextOverlay>(TextOverlay::from_json_value,
                           R"({"id": "o", "text": "T", "font_size": 32, "color": [255, 0, 0, 255], "outline_px": 2,
                               "outline_color": [0, 0, 0, 255], "anchor": "Center",
                               "transform": {"type": "Keyframed", "value": [{"time": [0, 1],
                                 "value": [[0, 0], [1, 1], 0, 1], "interpolation": "Hold"}]},
                               "time_range": {"start": [1, 1], "duration": [2, 1]}})",
                           R"(["o", "Text", "T", 32, [255, 0, 0, 255], 2, [0, 0, 0, 255], "Center",
                               ["Keyframed", [[[0, 1], {"position": [0, 0], "scale": [1, 1], "rotation": 0,
                                 "opacity": 1}, "Hold"]]], [[1, 1], [2, 1]], null])");
  // The target is positional in both texts, so what differs is the outer record alone.
  expect_same<Sequence>(Sequence::from_json_value,
                        R"({"id": "s", "name": "S", "target": [[1920, 1080], [60, 1], -14, true, [0.93, 0.9]],
                            "tracks": [], "markers": []})",
                        R"(["s", "S", [[1920, 1080], [60, 1], -14, true, [0.93, 0.9]], [], []])");
  // Nulls fill the slots of keys the object does not name, which places author first, export_crf
  // fourth, export_format sixth and export_gif_loop tenth.
  expect_same<ProjectSettingsRepr>(ProjectSettingsRepr::from_json_value,
                                   R"({"author": "Ada", "export_crf": 23, "export_format": "gif",
                                       "export_gif_loop": false})",
                                   R"(["Ada", null, null, 23, null, "gif", null, null, null, false])");
  // The export target sits in the third slot, and its settings are positional as well, with the
  // codec name first.
  expect_same<ProjectSettings>(ProjectSettings::from_json_value,
                               R"({"export": {"container": "webm", "settings": {"codec": "vp9", "crf": 60,
                                   "preset": "slow"}}})",
                               R"([null, null, ["webm", ["vp9", 60, "slow"]]])");
  // A media bin in array form is one element holding the map, hence [{}]. The settings accept an
  // empty array because each of their slots has a default.
  expect_same<Project>(Project::from_json_value,
                       R"({"schema_version": 1, "name": "P", "media_bin": {"items": {}}, "sequences": [],
                           "settings": {}})",
                       R"([1, "P", [{}], [], []])");
  // Value records, animatable values, keyframes and effect values.
  expect_same<Time>(Time::from_json_value, kTime, "[1, 2]");
  expect_same<TimeRange>(TimeRange::from_json_value, R"({"start": [0, 1], "duration": {"num": 3, "den": 1}})",
                         "[[0, 1], [3, 1]]");
  expect_same<FrameRate>(FrameRate::from_json_value, R"({"num": 30000, "den": 1001})", "[30000, 1001]");
  expect_same<Rect>(Rect::from_json_value, R"({"x": 0.1, "y": 0, "width": 0.8, "height": 1})", "[0.1, 0, 0.8, 1]");
  expect_same<Transform>(Transform::from_json_value,
                         R"({"position": [0.25, -0.5], "scale": [1, 1], "rotation": 12.5, "opacity": 1})",
                         "[[0.25, -0.5], [1, 1], 12.5, 1]");
  expect_same<Rgba8>(Rgba8::from_json_value, R"({"r": 255, "g": 214, "b": 10, "a": 255})", "[255, 214, 10, 255]");
  // The parameter is nested three deep: a map entry holding an animatable, which holds a tagged
  // effect value. The integer 3 and the decimal 3.0 must read as the same Float.
  expect_same<Effect>(Effect::from_json_value,
                      R"({"id": "e", "kind": "blur", "enabled": false, "time_range": [[0, 1], [1, 1]],
                          "params": {"radius": {"type": "Constant", "value": {"kind": "Float", "value": 3}}}})",
                      R"(["e", "blur", false, {"start": [0, 1], "duration": [1, 1]},
                          {"radius": ["Constant", ["Float", 3.0]]}])");
  // The container is positional while the settings inside stay an object, so the two parts need
  // not share a form.
  expect_same<ExportTarget>(ExportTarget::from_json_value,
                            R"({"container": "mp4", "settings": {"codec": "h264", "crf": 20, "preset": "fast"}})",
                            R"(["mp4", {"codec": "h264", "crf": 20, "preset": "fast"}])");
  // Neither text is typed out. The object is the printed default value, and the array is that text
  // parsed and rewritten positionally under the record's type name.
  expect_same<CaptionSettings>(
      CaptionSettings::from_json_value, qt::pretty(CaptionSettings::create_default()),
      qt::to_text(qt::to_array_form(tree(qt::pretty(CaptionSettings::create_default())), "CaptionSettings")));
  expect_same<Animatable<float>>(Animatable<float>::from_json_value, R"({"type": "Constant", "value": 0.5})",
                                 R"(["Constant", 0.5])");
  // Covers a keyframe list whose entries are positional while the time and the rectangle inside
  // them are objects, the reverse of the object text.
  expect_same<Animatable<Rect>>(Animatable<Rect>::from_json_value,
                                R"({"type": "Keyframed", "value": [{"time": [1, 1], "value": [0, 0, 1, 1],
                                    "interpolation": "EaseInOut"}]})",
                                R"(["Keyframed", [[{"num": 1, "den": 1}, {"x": 0, "y": 0, "width": 1, "height": 1},
                                    {"EaseInOut": null}]]])");
  expect_same<Keyframe<float>>(Keyframe<float>::from_json_value,
                               R"({"time": {"num": 0, "den": 1}, "value": 0.5, "interpolation": "Linear"})",
                               R"([{"num": 0, "den": 1}, 0.5, "Linear"])");
  // The keyframe's value is itself tagged, so its kind has to be resolved before the four numbers
  // can be read as a colour.
  expect_same<Keyframe<EffectValue>>(Keyframe<EffectValue>::from_json_value,
                                     R"({"time": [0, 1], "value": {"kind": "Color", "value": [1, 0.5, 0, 1]},
                                         "interpolation": "Linear"})",
                                     R"([[0, 1], ["Color", [1, 0.5, 0, 1]], "Linear"])");
  // In the Int row the value comes before the kind, so an object may give the two in either order.
  // The Vec2 row writes the kind as a name mapped to null, which the object form accepts; the
  // length test below shows that the array form refuses it.
  for (const auto& [object, array] : std::vector<std::pair<std::string_view, std::string_view>>{
           {R"({"kind": "Float", "value": 0.5})", R"(["Float", 0.5])"},
           {R"({"value": 3, "kind": "Int"})", R"(["Int", 3])"},
           {R"({"kind": "Bool", "value": true})", R"(["Bool", true])"},
           {R"({"kind": "String", "value": "x"})", R"(["String", "x"])"},
           {R"({"kind": {"Vec2": null}, "value": [0.5, 0.5]})", R"(["Vec2", [0.5, 0.5]])"}}) {
    expect_same<EffectValue>(EffectValue::from_json_value, object, array);
  }
}

// Compares whole messages, because they tell a missing slot, a surplus element and a wrong type
// apart.
TEST(ArrayForms, LengthsAndDefaults) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string text;
    // Only a view, so it has to refer to text that outlives the table; string literals do.
    std::string_view message;
  };
  // Exactly the required head and nothing after it, the shortest clip array used here that reads
  // successfully.
  const std::string eleven = "[" + std::string(kClipHead) + "]";
  // Eleven head slots and nine more make 20, one beyond the 19 that exist. The added values before
  // the last one fit their slots, so the surplus zero is the only thing to complain about.
  const std::string twenty = "[" + std::string(kClipHead) + ", false, 1, true, null, null, null, null, null, 0]";
  // For an array that is too short, the number in the message is the zero-based position of the
  // first missing slot without a default, not the array's length. For ["c1"] the slots at 1, 2 and
  // 3 have defaults and timeline_start at 4 does not, so the message says 4. For an array that is
  // too long, the number is the real element count.
  const std::vector<Case> cases{
      {msg(ClipWire::from_json_value), R"(["c1"])", "invalid length 4, expected struct ClipWire with 19 elements"},
      {msg(ClipWire::from_json_value), eleven, "ok"},
      {msg(ClipWire::from_json_value), twenty, "invalid length 20, expected fewer elements in array"},
      {msg(ClipWire::from_json_value), "[" + std::string(kClipHead) + ", false, null]",
       "invalid type: null, expected f32"},
      {msg(MediaItem::from_json_value), R"(["m", "f"])", "invalid length 3, expected struct MediaItem with 9 elements"},
      {msg(MediaItem::from_json_value), R"(["m", "f", null, [1, 1], true, true, "file", "timed", [], 1])",
       "invalid length 10, expected fewer elements in array"},
      {msg(MediaBin::from_json_value), "[]", "invalid length 0, expected struct MediaBin with 1 element"},
      {msg(MediaBin::from_json_value), "[{}]", "ok"},
      {msg(MediaBin::from_json_value), "[{}, 1]", "invalid length 2, expected fewer elements in array"},
      {msg(MediaBin::from_json_value), "[[]]", "invalid type: sequence, expected a map"},
      {msg(RenderTarget::from_json_value), "[[1, 1], [30, 1], -14]",
       "invalid length 4, expected struct RenderTarget with 5 elements"},
      {msg(RenderTarget::from_json_value), "[[1, 1], [30, 1], -14, [0.9, 0.9]]",
       "invalid type: sequence, expected a boolean"},
      {msg(Track::from_json_value), R"(["t", "Video", false, false, false, 1, {}])",
       "invalid type: map, expected a sequence"},
      {msg(Track::from_json_value), R"(["t", "Video", false, false, false, 1, [], [], 0])",
       "invalid length 9, expected fewer elements in array"},
      {msg(Track::from_json_value), R"(["t"])", "invalid length 1, expected struct Track with 8 elements"},
      {msg(Marker::from_json_value), R"(["m", [1, 1], "n", "#fff"])",
       "invalid length 4, expected struct Marker with 5 elements"},
      {msg(Marker::from_json_value), R"(["m", [1, 1], "n", "#fff", null, 1])",
       "invalid length 6, expected fewer elements in array"},
      {msg(Sequence::from_json_value), R"(["s", "S", [[1, 1], [1, 1], 0, true, [1, 1]], [], [], null])",
       "invalid type: null, expected a sequence"},
      {msg(Sequence::from_json_value), R"(["s", "S"])", "invalid length 2, expected struct Sequence with 9 elements"},
      {msg(Sequence::from_json_value),
       R"(["s", "S", [[1, 1], [1, 1], 0, true, [1, 1]], [], [], [], [], )" +
           qt::pretty(CaptionSettings::create_default()) + ", 0, 1]",
       "invalid length 10, expected fewer elements in array"},
      {msg(TextOverlay::from_json_value), R"(["o"])", "invalid length 2, expected struct TextOverlay with 12 elements"},
      {msg(TextOverlay::from_json_value),
       R"(["o", "Text", "t", 1, [0,0,0,0], 1, [0,0,0,0], "Center", ["Constant", [[0,0],[1,1],0,1]], [[0,1],[1,1]]])",
       "invalid length 10, expected struct TextOverlay with 12 elements"},
      {msg(Title::from_json_value), R"([])", "invalid length 0, expected struct Title with 8 elements"},
      {msg(Title::from_json_value), R"(["t", 64, [0,0,0,0], 2, [0,0,0,0], "Center", null, "Text", 1])",
       "invalid length 9, expected fewer elements in array"},
      {msg(ArtRef::from_json_value), R"(["x", "Center", null, 1])",
       "invalid length 4, expected fewer elements in array"},
      {msg(StillRef::from_json_value), R"(["s1", "center"])",
       "unknown variant `center`, expected one of `TopLeft`, `TopCenter`, `TopRight`, `CenterLeft`, `Center`, "
       "`CenterRight`, `BottomLeft`, `BottomCenter`, `BottomRight`"},
      {msg(StillRef::from_json_value), R"([])", "invalid length 0, expected struct StillRef with 2 elements"},
      {msg(ProjectSettingsRepr::from_json_value), "[null, null, null, null, null, null, null, null, null, \"x\"]",
       "invalid type: string \"x\", expected a boolean"},
      {msg(ProjectSettingsRepr::from_json_value), "[null, null, null, null, null, null, null, null, null, null, null]",
       "invalid length 11, expected fewer elements in array"},
      {msg(Project::from_json_value), R"([1, "P", [{}], []])",
       "invalid length 4, expected struct Project with 5 elements"},
      {msg(Project::from_json_value), R"([1, "P", [{}], [], [], 0])",
       "invalid length 6, expected fewer elements in array"},
      {msg(Project::from_json_value), "\"x\"", "invalid type: string \"x\", expected struct Project"},
      {msg(Effect::from_json_value), R"(["e", "blur", true])",
       "invalid length 3, expected struct Effect with 5 elements"},
      {msg(Effect::from_json_value), R"(["e", "blur", true, null])",
       "invalid length 4, expected struct Effect with 5 elements"},
      {msg(Effect::from_json_value), R"(["e", "blur", true, null, []])", "invalid type: sequence, expected a map"},
      {msg(Time::from_json_value), "[1]", "invalid length 1, expected struct Time with 2 elements"},
      {msg(Time::from_json_value), "[1, 30, 0]", "invalid length 3, expected fewer elements in array"},
      {msg(Transform::from_json_value), R"([{"x": 0, "y": 0}, [1, 1], 0, 1])",
       "invalid type: map, expected an array of length 2"},
      {msg(Animatable<float>::from_json_value), "[]", "invalid length 0, expected adjacently tagged enum Animatable"},
      {msg(Animatable<float>::from_json_value), R"(["Keyframed"])",
       "invalid length 1, expected adjacently tagged enum Animatable"},
      {msg(Animatable<float>::from_json_value), R"(["Constant", 0.5, 0.7])",
       "invalid length 3, expected fewer elements in array"},
      {msg(Animatable<float>::from_json_value), R"([{"Constant": null}, 0.5])",
       "invalid type: map, expected variant identifier"},
      {msg(Keyframe<float>::from_json_value), R"([[0, 1], 0.5])",
       "invalid length 2, expected struct Keyframe with 3 elements"},
      {msg(EffectValue::from_json_value), "[]", "invalid length 0, expected adjacently tagged enum EffectValue"},
      {msg(EffectValue::from_json_value), R"(["Float"])",
       "invalid length 1, expected adjacently tagged enum EffectValue"},
      {msg(EffectValue::from_json_value), R"(["Float", 0.5, 1])", "invalid length 3, expected fewer elements in array"},
      {msg(EffectValue::from_json_value), R"([{"Float": null}, 0.5])",
       "invalid type: map, expected variant identifier"},
      {msg(EffectValue::from_json_value), R"([0, 0.5])", "invalid type: integer `0`, expected variant identifier"},
      {msg(ExportTarget::from_json_value), R"(["mp4"])",
       "invalid length 1, expected struct ExportTarget with 2 elements"},
  };
  // Elements are checked against their slots before the length is judged. A RenderTarget array
  // that skips the boolean therefore fails on the type of its fourth element, not on being one
  // short.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(ArrayForms, DefaultsOfShortArrays) {
  // Leaves out the eight slots after effects, so each of them has to come from a default.
  auto clip = ClipWire::from_json_value(tree("[" + std::string(kClipHead) + "]"));
  ASSERT_TRUE(clip) << message_of(clip);
  // Defaults have to leave playback alone: no freeze, normal speed and pitch kept, with the five
  // optional parts empty.
  EXPECT_FALSE(clip->freeze_frame);
  EXPECT_EQ(clip->speed, 1.0f);
  EXPECT_TRUE(clip->preserve_pitch);
  EXPECT_FALSE(clip->link_id || clip->fill_mode || clip->title || clip->art || clip->still);

  auto item = MediaItem::from_json_value(tree(R"(["m", "f", null, [1, 1], true, false])"));
  ASSERT_TRUE(item);
  // Without an origin the item counts as a plain file, and without a kind it is timed media.
  EXPECT_TRUE(item->origin.is_file());
  EXPECT_EQ(item->kind, MediaKind::Timed);
  EXPECT_TRUE(item->transcript_edits.empty());

  auto title = Title::from_json_value(tree(R"(["Hello"])"));
  ASSERT_TRUE(title);
  // Comparing the whole record fixes each default at once: size 64, opaque white text, a 2 px
  // opaque black outline, centred, no font path and the plain text kind.
  EXPECT_EQ(*title, (Title{"Hello", 64.0f, Rgba8{255, 255, 255, 255}, 2.0f, Rgba8{0, 0, 0, 255}, Anchor::Center,
                           std::nullopt, OverlayKind::text()}));

  auto art = ArtRef::from_json_value(tree(R"(["logo"])"));
  ASSERT_TRUE(art);
  // Leaving the tint out means opaque white, while an explicit null means no tint. The next two
  // lines check the null in both forms, since treating null as absent would silently turn it into
  // white.
  EXPECT_EQ(art->tint, (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(ArtRef::from_json_value(tree(R"(["logo", "Center", null])")).value().tint, std::nullopt);
  EXPECT_EQ(ArtRef::from_json_value(tree(R"({"id": "logo", "tint": null})")).value().tint, std::nullopt);

  auto seq = Sequence::from_json_value(tree(R"(["s", "S", [[1, 1], [1, 1], 0, true, [1, 1]], [], []])"));
  ASSERT_TRUE(seq) << message_of(seq);
  EXPECT_TRUE(seq->overlays.empty());
  EXPECT_TRUE(seq->master_effects.empty());
  // The absent captions must equal the library's own default, and that default has captions
  // switched off.
  EXPECT_EQ(seq->captions, CaptionSettings::create_default());
  EXPECT_FALSE(seq->captions.enabled);
  EXPECT_EQ(seq->next_id, 0u);

  // The same default seen from the object side: normalize_loudness is missing by name here,
  // instead of being a slot the array ran out before.
  auto target = RenderTarget::from_json_value(tree(R"({"resolution": [1, 1], "fps": [1, 1], "loudness_lufs": 0,
                                                       "safe_areas": [1, 1]})"));
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->normalize_loudness);

  // The array stops right after export_crf, so the six slots behind it are absent and not null.
  auto settings = ProjectSettingsRepr::from_json_value(tree("[null, null, null, 23]"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->export_crf, 23u);
  // The designated initializer leaves the other members at their defaults, so this also fails if
  // the short array disturbed one of them.
  EXPECT_EQ(*settings, (ProjectSettingsRepr{.export_crf = 23}));
}

// A crafted file reaches the time arithmetic only through these readers: a zero
// denominator is refused in every form and place, never stored.
TEST(ArrayForms, ZeroDenominatorsAreRefusedInEveryForm) {
  // One message is shared by all the places below, which shows that nested fractions report the
  // same error as a fraction read on its own.
  const std::string expected = "invalid value: integer `0`, expected a non-zero u32";
  for (std::string_view text : {"[1, 0]", R"({"num": 1, "den": 0})"}) {
    EXPECT_EQ(message_of(Time::from_json_value(tree(text))), expected) << text;
  }
  EXPECT_EQ(message_of(FrameRate::from_json_value(tree("[30, 0]"))), expected);
  // A frame rate needs both parts to be non-zero, since its inverse is a frame's duration. A time
  // may well have numerator 0, as the clip's src_in on the next line does.
  EXPECT_EQ(message_of(FrameRate::from_json_value(tree("[0, 1]"))), expected);
  // This array is also too short, but slots are read in order, so the bad src_out is reported
  // before the missing ones are noticed.
  EXPECT_EQ(message_of(ClipWire::from_json_value(tree(R"(["c", "m", [0, 1], [5, 0]])"))), expected);
  EXPECT_EQ(message_of(Marker::from_json_value(tree(R"(["m", [1, 0], "n", "c", null])"))), expected);
  // The zero denominator is in the keyframe's time, one level further down than in the lines
  // above.
  EXPECT_EQ(message_of(Keyframe<float>::from_json_value(tree(R"([[0, 0], 1, "Hold"])"))), expected);
  EXPECT_EQ(message_of(RenderTarget::from_json_value(tree("[[1, 1], [60, 0], 0, true, [1, 1]]"))), expected);
}

// An overflowing number in an array reads as the largest finite float, the same as
// in an object.
TEST(ArrayForms, NonFiniteFloatsAgreeAcrossForms) {
  // 1e300 fits a double but lies far beyond the largest float, about 3.4e38. The sign has to
  // survive, so the second value ends at the negative limit.
  auto a = SafeAreas::from_json_value(tree("[1e300, -1e300]"));
  auto b = SafeAreas::from_json_value(tree(R"({"action_safe": 1e300, "title_safe": -1e300})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Equality of the two forms is not enough, because two infinities also compare equal; these
  // checks make sure that a finite limit was stored.
  EXPECT_EQ(a->action_safe, std::numeric_limits<float>::max());
  EXPECT_EQ(a->title_safe, -std::numeric_limits<float>::max());
  // A null is an error and does not become 0 or a default, in either form.
  EXPECT_EQ(message_of(SafeAreas::from_json_value(tree("[null, 1]"))), "invalid type: null, expected f32");
  EXPECT_EQ(message_of(SafeAreas::from_json_value(tree(R"({"action_safe": null, "title_safe": 1})"))),
            "invalid type: null, expected f32");
}

TEST(ArrayForms, LegacyFillAndStoredClips) {
  // Swaps the crop text, which is 12 characters long, for a quarter-size one. The position is
  // searched in the plain clip text and still fits, because the extra key is added only at the
  // end. If the crop in clip_object is written differently, the search finds nothing and replace
  // throws.
  auto stretched = ClipWire::from_json_value(
      tree(clip_object(R"(, "fill_frame": true)").replace(clip_object().find("[0, 0, 1, 1]"), 12, "[0, 0, 0.5, 0.5]")));
  ASSERT_TRUE(stretched) << message_of(stretched);
  // The legacy fill flag does not survive as such; loading turns it into the clip's transform.
  const Clip c = Clip::from_wire(*stretched);
  const Transform t = *c.transform.constant_value();
  // A crop of half the width and height needs a scale of 1 / 0.5 = 2 to fill the frame. The crop's
  // centre lies at 0.25, which is 0.25 away from the frame's centre, and doubled by the scale that
  // gives the position 0.5.
  EXPECT_EQ(t.scale, (std::array<float, 2>{2.0f, 2.0f}));
  EXPECT_EQ(t.position, (std::array<float, 2>{0.5f, 0.5f}));

  // Both keys name the same field, so giving both is a duplicate even though one of them is null.
  EXPECT_EQ(message_of(ClipWire::from_json_value(tree(clip_object(R"(, "fill_frame": null, "fill_mode": true)")))),
            "duplicate field `fill_mode`");
  // The fill may be a boolean or a mode name. A number is neither, and the message names the enum
  // instead of a single expected type.
  EXPECT_EQ(message_of(ClipWire::from_json_value(tree(clip_object(R"(, "fill_mode": 1)")))),
            "data did not match any variant of untagged enum LegacyFillMode");

  // A stored title clip lasts src_out - src_in and drops its media fields.
  auto titled = ClipWire::from_json_value(tree(clip_object(R"(, "title": {"text": "Hi"})")));
  ASSERT_TRUE(titled);
  const Clip tc = Clip::from_wire(*titled);
  ASSERT_TRUE(std::holds_alternative<TitleContent>(tc.content));
  // The clip text has src_in 1 and src_out 4, hence a length of 3.
  EXPECT_EQ(std::get<TitleContent>(tc.content).length, Time::create(3, 1));
}

// The older flat export keys are folded into one export target on reading, and values that do not
// suit the chosen codec are adjusted, not refused.
TEST(ArrayForms, LegacyProjectSettings) {
  // ASSERT macros need a function returning void, so the lambda records the failure with EXPECT
  // and hands back a default target. The comparisons that follow can then still run without
  // touching a missing value.
  auto target_of = [](std::string_view text) {
    auto s = ProjectSettings::from_json_value(tree(text));
    EXPECT_TRUE(s) << message_of(s);
    return s ? s->export_target : ExportTarget{};
  };
  EXPECT_EQ(target_of("{}"), ExportTarget::create_default());
  // Without a format the codec is H.264, and the crf of 50 is lowered to 32.
  EXPECT_EQ(target_of(R"({"export_crf": 50})").settings,
            (ExportSettings{ExportSettings::H264{32, H264Preset::Faster}}));
  // The limits depend on the codec: for VP9 a crf of 10 is raised to 15.
  EXPECT_EQ(target_of(R"({"export_format": "webm", "export_crf": 10})").settings,
            (ExportSettings{ExportSettings::Vp9{15, H264Preset::Faster}}));
  // For mov the codec key decides between H.264 and ProRes; the next check shows ProRes 422 when
  // that key is missing.
  EXPECT_EQ(target_of(R"({"export_format": "mov", "export_mov_codec": "h264"})"),
            (ExportTarget{Container::Mov, ExportSettings{ExportSettings::H264{}}}));
  EXPECT_EQ(target_of(R"({"export_format": "mov"})").settings, (ExportSettings{ExportSettings::ProRes422{}}));
  // A frame rate of 0 becomes no fixed rate, the old name high-quality maps to the adaptive
  // palette setting, and looping stays on when it is not mentioned.
  EXPECT_EQ(
      target_of(R"({"export_format": "gif", "export_gif_fps": 0, "export_gif_quality": "high-quality"})"),
      (ExportTarget{Container::Gif, ExportSettings{ExportSettings::Gif{std::nullopt, GifQuality::Adaptive, true}}}));
  // The preset name is matched without regard to surrounding spaces or capitals, and the crf that
  // was not given becomes 23.
  EXPECT_EQ(target_of(R"({"export_preset": " Slow "})").settings,
            (ExportSettings{ExportSettings::H264{23, H264Preset::Slow}}));
  // The newer export key wins over the flat export_crf. WebM does not carry H.264, so the settings
  // are replaced by VP9 with crf 31 and preset Faster; neither the 20 nor the 40 is carried over.
  EXPECT_EQ(target_of(R"({"export": {"container": "webm", "settings": {"codec": "h264", "crf": 20, "preset": "fast"}},
                          "export_crf": 40})")
                .settings,
            (ExportSettings{ExportSettings::Vp9{31, H264Preset::Faster}}));
  // Unlike the preset, the format name must match exactly, so capitals make it an unknown variant.
  EXPECT_EQ(message_of(ProjectSettings::from_json_value(tree(R"({"export_format": "MP4"})"))),
            "unknown variant `MP4`, expected one of `mp4`, `webm`, `gif`, `mov`, `mkv`");
  EXPECT_EQ(message_of(ProjectSettings::from_json_value(tree(R"({"export_format": 3})"))),
            "invalid type: integer `3`, expected string or map");
}

// The whole fixture document written by the writer, rewritten positionally, reads
// back to the same document.
TEST(ArrayForms, FixtureDocumentInArrayForm) {
  const Project fixture = fixtures::project_fixture();
  // The writer's own text is the starting point, so the test also covers what the program itself
  // saves.
  const json::Value object = tree(fixture.to_json());
  // The type name tells the helper which record the root is, as a parsed object does not carry
  // that itself.
  const json::Value array = qt::to_array_form(object, "Project");
  // Guards against a rewrite that did nothing: with an object left in place, the comparisons below
  // would pass without reading any positional document.
  ASSERT_TRUE(array.is_array());

  auto from_object = Project::from_json_value(object);
  ASSERT_TRUE(from_object) << message_of(from_object);
  auto from_array = Project::from_json_value(array);
  ASSERT_TRUE(from_array) << message_of(from_array);
  // The forms are compared with each other and then with the original fixture. If both readers
  // lost the same field, the first check would still pass and only the second would notice.
  EXPECT_TRUE(*from_array == *from_object);
  EXPECT_TRUE(*from_object == fixture);

  // Through the text too: the positional document as a file.
  auto reparsed = Project::from_json_value(tree(qt::to_text(array)));
  // Printing the array and parsing it again adds the text step, where a number or a string could
  // still change.
  ASSERT_TRUE(reparsed) << message_of(reparsed);
  EXPECT_TRUE(*reparsed == fixture);
}

// The object forms of the same records: absent keys in declaration order, null only
// where a field is optional, and the enumerations of the document.
TEST(ArrayForms, ObjectFormKeysNullsAndVariants) {
  // Besides the transform, source_id, src_in and src_out are missing here as well. The message
  // names only the transform, because those three may be absent from a stored clip.
  const std::string no_transform = R"({"id": "c", "timeline_start": [0, 1], "gain": ["Constant", 1],
      "fade_in": [0, 1], "fade_out": [0, 1], "crop": ["Constant", [0, 0, 1, 1]], "effects": []})";
  // A missing key in an object is reported by its field name, where the array form can only give a
  // position.
  struct Case {
    std::function<std::string(std::string_view)> read;
    // Built texts from clip_object may hold the same key twice. In the source_id case the later
    // null is the one that gets read, hence the type error.
    std::string text;
    std::string_view message;
  };
  // Being optional to write is not the same as accepting null. A clip's source_id and a sequence's
  // captions may be absent, yet null is refused for both, while link_id, title, art, still and
  // fill_mode take null as empty. A value of the wrong type is reported ahead of a missing key:
  // {"gain": "x"} complains about the gain, not about the absent id.
  const std::vector<Case> cases{
      {msg(ClipWire::from_json_value), no_transform, "missing field `transform`"},
      {msg(ClipWire::from_json_value), R"({"gain": "x"})",
       "invalid type: string \"x\", expected adjacently tagged enum Animatable"},
      {msg(ClipWire::from_json_value), R"({"source_id": "m"})", "missing field `id`"},
      {msg(ClipWire::from_json_value), clip_object(R"(, "source_id": null)"), "invalid type: null, expected a string"},
      {msg(ClipWire::from_json_value), clip_object(R"(, "link_id": null, "title": null, "art": null, "still": null,
                                                     "fill_mode": null)"),
       "ok"},
      {msg(ClipWire::from_json_value), "5", "invalid type: integer `5`, expected struct ClipWire"},
      {msg(MediaItem::from_json_value), R"({"id": "m", "file_path": "f", "duration": [1, 1], "has_video": true,
                                           "has_audio": true, "origin": null})",
       "invalid type: null, expected string or map"},
      {msg(MediaItem::from_json_value), R"({"id": "m", "file_path": "f", "duration": [1, 1], "has_video": true,
                                           "has_audio": true, "kind": "Still"})",
       "unknown variant `Still`, expected `timed` or `still`"},
      {msg(MediaItem::from_json_value), R"({"id": "m", "file_path": "f", "duration": [1, 1], "has_video": true,
                                           "has_audio": true, "kind": {"still": 0}})",
       "invalid type: integer `0`, expected unit"},
      {msg(MediaOrigin::from_json_value), R"("builtin")", "invalid type: unit variant, expected struct variant"},
      {msg(MediaOrigin::from_json_value), R"({"builtin": []})", "invalid type: sequence, expected struct variant"},
      {msg(MediaOrigin::from_json_value), R"({"builtin": {}})", "missing field `asset_id`"},
      {msg(MediaOrigin::from_json_value), R"({"file": null, "builtin": {}})",
       "invalid value: map, expected map with a single key"},
      {msg(MediaBin::from_json_value), "{}", "missing field `items`"},
      {msg(MediaBin::from_json_value), R"({"items": []})", "invalid type: sequence, expected a map"},
      {msg(OverlayKind::from_json_value), R"({"Image": {}})", "missing field `path`"},
      {msg(Resolution::from_json_value), R"({"width": 1920.0, "height": 1080})",
       "invalid type: floating point `1920.0`, expected u32"},
      {msg(Track::from_json_value), R"({"id": "t", "kind": "Video", "muted": false, "solo": false, "locked": false,
                                       "gain": "x", "clips": 3})",
       "invalid type: integer `3`, expected a sequence"},
      {msg(Track::from_json_value), R"({"id": "t", "kind": "video", "muted": false, "solo": false, "locked": false,
                                       "gain": 1, "clips": []})",
       "unknown variant `video`, expected `Video` or `Audio`"},
      {msg(Marker::from_json_value), R"({"id": "m", "time": [1, 1], "name": "n", "color": 3})",
       "invalid type: integer `3`, expected a string"},
      {msg(Sequence::from_json_value), R"({"id": "s", "name": "S", "markers": []})", "missing field `target`"},
      {msg(Sequence::from_json_value), R"({"id": "s", "name": "S", "target": [[1, 1], [1, 1], 0, true, [1, 1]],
                                          "tracks": [], "markers": [], "captions": null})",
       "invalid type: null, expected struct CaptionSettings"},
      {msg(TextOverlay::from_json_value), R"({"id": "o", "text": "t", "font_size": 1, "color": [0, 0, 0, 0],
                                             "outline_px": 1, "outline_color": [0, 0, 0, 0], "anchor": "Center",
                                             "transform": ["Constant", [[0, 0], [1, 1], 0, 1]]})",
       "missing field `time_range`"},
      {msg(Project::from_json_value), R"({"schema_version": 1, "media_bin": {"items": {}}, "sequences": [],
                                         "settings": {}})",
       "missing field `name`"},
  };
  // In the Track row both gain and clips are wrong, and the expected message is about clips
  // although gain comes first in the text. Which of several errors is reported therefore does not
  // follow the order of the keys as written.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}
