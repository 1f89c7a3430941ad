// The editor panes in the real program under Xvfb, started on a file that ffmpeg
// makes: a drag on the Inspector's Opacity row darkens the picture the Preview shows
// (probed in the screenshots at the canvas the program logged) and is one undo step;
// the Titles and Library panes each add their clip at the playhead as one step; the
// Captions pane transcribes espeak-ng's speech and corrects a word. Each step waits on
// what the one before it changed, and each screenshot on a preview that shows it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>

#include "picture.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/app/transcription.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// The summed channels of a few points on the lowest row of the colour bars, inside
// the 16:9 frame fitted into the canvas.
int bars_brightness(const Picture& picture, const Rect& canvas) {
  int sum = 0;
  for (const auto& rgb : bars_seen(picture, frame_in(canvas))) sum += rgb[0] + rgb[1] + rgb[2];
  return sum;
}

// A screenshot and the preview canvas that its step logged, where the picture is probed.
struct Shot {
  Picture picture;
  Rect canvas;
};

// The window's settings and the output folder; for most tests a bars-and-tone file
// made by ffmpeg and panes docked right of the Preview, where their rows fit.
class PanesScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_DISPLAY();
    // No proxy transcode: the 540p proxy of a clip could come in between two
    // screenshots, and the pictures compared would then come from different files.
    sandbox.write_settings(kWindowed, R"("proxy": {"quality": "Off"})");
    out = sandbox.folder("out");
  }

  void make_bars() const {
    ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
        "-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
        "-pix_fmt yuv420p -c:a aac -shortest " +
        bars().string())));
  }

  // `panes` in a row right of the Preview, each right of the one before: the default
  // layout's columns are too narrow for their rows in a window of this size. A new
  // split has no rectangle until the dock draws it, and the writer would put its NaN
  // there as null, which the reader refuses.
  void dock_right_of_preview(std::initializer_list<quarn::ui::Pane> panes) const {
    quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
    quarn::ui::Pane beside = quarn::ui::Pane::Preview;
    for (const quarn::ui::Pane pane : panes) {
      ASSERT_TRUE(quarn::ui::move_tab(
          layout, pane,
          {.kind = quarn::ui::DockTarget::Kind::Side, .group = beside, .side = quarn::ui::DockSide::Right}));
      beside = pane;
    }
    quarn::ui::sanitize_dock_rects(layout);
    const std::string layout_text = quarn::ui::write_dock_layout_json(layout);
    auto reread = quarn::ui::read_dock_layout_json(layout_text);
    ASSERT_TRUE(reread.has_value()) << reread.error().message();
    ASSERT_TRUE(quarn::ui::validate_dock_layout(*reread));
    std::ofstream(sandbox.config() / "layout.json") << layout_text;
  }

  // The program started on the bars file, run through `steps` (as run_quarn.hpp's step
  // helpers write them) to its end.
  [[nodiscard]] ScriptRun run_on_bars(const std::string& steps) const {
    return run_script(script(steps), out, {bars().string()});
  }

  // The screenshot `name` with the canvas that `step` logged.
  void shot(const json::Value& step, const std::string& name, Shot& into) const {
    const auto canvas = item_rect(step, "clip_canvas_drag");
    ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn for " << name;
    auto picture = load_png(out / name);
    ASSERT_TRUE(picture.has_value()) << name;
    into = {std::move(*picture), *canvas};
  }

  [[nodiscard]] fs::path bars() const { return sandbox.root() / "bars.mp4"; }

  // The transcript "HELLO WORLD" of the bars file, as an earlier session left it in
  // the cache.
  void cache_transcript() const {
    quarn::core::Transcript transcript{.language = "en", .model = "small.en", .words = {}};
    transcript.words.push_back(
        {.text = "HELLO", .range = {quarn::core::Time::ZERO, quarn::core::Time::create(1, 1)}, .confidence = 0.9f});
    transcript.words.push_back({.text = "WORLD",
                                .range = {quarn::core::Time::create(1, 1), quarn::core::Time::create(1, 1)},
                                .confidence = 0.9f});
    const auto path = quarn::ui::transcript_cache_path(bars(), "small.en", "en");
    ASSERT_TRUE(path.has_value());
    const auto bytes = quarn::ingest::transcript_to_json_bytes(transcript);
    ASSERT_TRUE(bytes.has_value());
    fs::create_directories(path->parent_path());
    std::ofstream(*path) << *bytes;
  }

  Sandbox sandbox;
  fs::path out;
};

constexpr std::string_view kDragOpacity = R"({"drag": "Opacity.value", "dx": -80, "frames": 20}, )";

TEST_F(PanesScreen, InspectorOpacityDragDarkensThePreviewInOneStep) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Inspector}));
  const auto run = run_on_bars(imported() + open_tab("Inspector", "Opacity.value") + preview_shot("before.png") +
                               std::string(kDragOpacity) + preview_shot("after.png"));
  ASSERT_EQ(run.code, 0) << run.text;

  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(undo_depth(steps[8]), undo_depth(steps[5]) + 1) << "one drag, one undo step";
  Shot before, after;
  ASSERT_NO_FATAL_FAILURE(shot(steps[5], "before.png", before));
  ASSERT_NO_FATAL_FAILURE(shot(steps[8], "after.png", after));
  const int lit = bars_brightness(before.picture, before.canvas);
  const int dimmed = bars_brightness(after.picture, after.canvas);
  // Six bars at full opacity sum to about 2,550; at 60 % opacity over black, 1,530.
  EXPECT_GT(lit, 2000);
  EXPECT_LT(dimmed, lit * 8 / 10) << "lit " << lit << ", dimmed " << dimmed;
}

// The summed squared channel differences of horizontal neighbours along a row
// through the colour bars. A blur keeps the sum of the plain differences across an
// edge and spreads it over more pixels, so the squares fall.
long edge_energy(const Shot& shot) {
  const Rect frame = frame_in(shot.canvas);
  const float y = frame.y0 + 0.3f * frame.height();
  long sum = 0;
  for (float x = frame.x0 + 2.0f; x + 1.0f < frame.x1 - 2.0f; x += 1.0f) {
    const auto a = shot.picture.at(x, y), b = shot.picture.at(x + 1.0f, y);
    for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  }
  return sum;
}

TEST_F(PanesScreen, OpacityBlurAndUndoEachOneStep) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Inspector, quarn::ui::Pane::Effects}));
  const auto run = run_on_bars(imported() + open_tab("Inspector", "Opacity.value") + preview_shot("plain.png") +
                               std::string(kDragOpacity) + preview_shot("dimmed.png") + open_tab("Effects", "+ Blur") +
                               R"({"click": "+ Blur"}, )" + preview_shot("blurred.png") +
                               R"({"key": "Z", "mods": ["ctrl"]}, )" + preview_shot("undone.png"));
  ASSERT_EQ(run.code, 0) << run.text;

  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 18u);
  const std::array<std::size_t, 4> at{5, 8, 14, 17};
  const std::array<const char*, 4> names{"plain.png", "dimmed.png", "blurred.png", "undone.png"};
  EXPECT_EQ(undo_depth(steps[at[1]]), undo_depth(steps[at[0]]) + 1) << "the drag";
  EXPECT_EQ(undo_depth(steps[at[2]]), undo_depth(steps[at[1]]) + 1) << "the blur";
  EXPECT_EQ(undo_depth(steps[at[3]]), undo_depth(steps[at[1]])) << "the undo";

  std::array<Shot, 4> shots;
  for (std::size_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(shot(steps[at[i]], names[i], shots[i]));
  const int lit = bars_brightness(shots[0].picture, shots[0].canvas);
  EXPECT_LT(bars_brightness(shots[1].picture, shots[1].canvas), lit * 8 / 10);

  const long sharp = edge_energy(shots[1]), soft = edge_energy(shots[2]), back = edge_energy(shots[3]);
  EXPECT_LT(soft, sharp / 2) << "sharp " << sharp << ", blurred " << soft;
  // Undo brings back the picture from before the blur.
  EXPECT_NEAR(static_cast<double>(back), static_cast<double>(sharp), 0.05 * static_cast<double>(sharp))
      << "sharp " << sharp << ", after undo " << back;
}

// The Captions tab in the program started on a file with sound: its source is offered
// for transcription, the missing speech model offered for download, and "Show
// captions" switches the sequence's captions on in one undo step.
TEST_F(PanesScreen, CaptionsPaneOffersTheSourceAndShowsCaptionsInOneStep) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Captions}));
  const auto run = run_on_bars(imported() + open_tab("Captions", "Show captions") +
                               R"js({"wait_item": "Download Small (English) (465 MB)", "timeout_frames": 30000},
                                    {"wait_item": "No captions yet. Generate a transcript above.", "timeout_frames": 30000},
                                    {"click": "Show captions"}, )js" +
                               preview_shot("shown.png"));
  ASSERT_EQ(run.code, 0) << run.text;

  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 9u);
  const json::Value& pane = steps[5];
  EXPECT_TRUE(item_rect(pane, "Show captions").has_value()) << "the Captions pane is not drawn";
  EXPECT_TRUE(item_rect(pane, "Download Small (English) (465 MB)").has_value());
  EXPECT_TRUE(item_rect(pane, "No captions yet. Generate a transcript above.").has_value());
  EXPECT_FALSE(item_rect(pane, "No audio in this sequence to transcribe.").has_value());
  EXPECT_EQ(undo_depth(steps[8]), undo_depth(pane) + 1) << "one click, one undo step";
}

// A picture's pixels inside the lower third of the 16:9 frame fitted into its canvas,
// where captions sit, as one flat list of channels.
std::vector<int> lower_third(const Shot& shot) {
  const Rect frame = frame_in(shot.canvas);
  std::vector<int> out;
  for (float y = frame.y0 + frame.height() * 0.67f; y < frame.y1; y += 1.0f)
    for (float x = frame.x0; x < frame.x1; x += 1.0f)
      for (int c : shot.picture.at(x, y)) out.push_back(c);
  return out;
}

std::size_t differing(const std::vector<int>& a, const std::vector<int>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); i += 3)
    if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 60) ++n;
  return n;
}

// A transcript that an earlier session left in the cache for the clip: "Show
// captions" draws its page over the picture, and a preset restyles it ("Subtitles",
// with its plate: the captions switched on already have Karaoke's look).
TEST_F(PanesScreen, CachedTranscriptShowsCaptionsAndAPresetRestylesThem) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  ASSERT_NO_FATAL_FAILURE(cache_transcript());
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Captions}));
  const auto run =
      run_on_bars(imported() + open_tab("Captions", "Show captions") + preview_shot("plain.png") +
                  R"({"click": "Show captions"}, )" + preview_shot("shown.png") + open_tab("Style", "Subtitles") +
                  R"({"click": "Subtitles"}, )" + preview_shot("subtitles.png"));
  ASSERT_EQ(run.code, 0) << run.text.substr(0, 3000);

  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 15u);
  const std::array<std::size_t, 3> at{5, 8, 14};
  const std::array<const char*, 3> names{"plain.png", "shown.png", "subtitles.png"};
  std::array<std::vector<int>, 3> thirds;
  for (std::size_t i = 0; i < 3; ++i) {
    Shot taken;
    ASSERT_NO_FATAL_FAILURE(shot(steps[at[i]], names[i], taken));
    thirds[i] = lower_third(taken);
  }
  EXPECT_GT(differing(thirds[0], thirds[1]), 200u) << "no caption drawn over the picture";
  EXPECT_GT(differing(thirds[1], thirds[2]), 100u) << "the preset did not restyle the caption";
  EXPECT_EQ(undo_depth(steps[at[2]]), undo_depth(steps[at[0]]) + 2) << "two clicks, two undo steps";
}

// The first transcript word the Captions pane lists in step `i` of the dump: the first
// item that offers a correction.
std::optional<std::pair<std::string, Rect>> first_word(const json::Value& dump, std::size_t i) {
  const json::Value* step = step_at(dump, i);
  if (step == nullptr) return std::nullopt;
  for (const auto& item : step->find("items")->as_array()) {
    const json::Value* hover = item.find("hover");
    if (hover == nullptr || !hover->is_string() || !hover->as_string().ends_with("ouble-click to correct")) continue;
    return std::pair{std::string(item.find("label")->as_string()), rect_of(item)};
  }
  return std::nullopt;
}

// Double-clicks the first transcript word that step `words` of the running script's
// dump lists, where it was drawn, through xdotool as a user's hand does: the script's
// steps after it wait for the files "pointed" and then "double-clicked". The word and
// its place; none, with the program stopped, when there was no word, no window or no
// answer.
std::optional<std::pair<std::string, Rect>> double_click_first_word(quarn::platform::Child& child, const fs::path& out,
                                                                    std::size_t words) {
  std::optional<std::pair<std::string, Rect>> word;
  (void)dump_shows(
      out,
      [&](const Value& dump) { return (word = first_word(dump, words)).has_value() || steps_in(dump) > words + 1; },
      std::chrono::minutes(5));
  const std::string id =
      word ? find_window({"--onlyvisible", "--pid", std::to_string(child.pid())}, std::chrono::seconds(0)) : "";
  const auto failed = [&](std::string_view what) {
    ADD_FAILURE() << what << "; state: " << slurp(out / "state.json").substr(0, 4000);
    stop_program(child);
    return std::nullopt;
  };
  if (!word || id.empty()) return failed("no transcript word or no window");
  const Rect& r = word->second;
  xdotool({"mousemove", "--window", id, std::to_string(static_cast<int>(r.cx())),
           std::to_string(static_cast<int>(r.cy()))});
  // A frame drawn with the pointer there shows the word where the press will land.
  if (!release_step(out, "pointed")) return failed("the pointer's move was not seen");
  // The display server stamps both presses, 100 ms apart as a hand makes them, and the
  // program counts the click on those times however slowly its frames come.
  xdotool({"click", "--repeat", "2", "--delay", "100", "1"});
  if (!release_step(out, "double-clicked")) return failed("the double click was not seen");
  return word;
}

// The program makes captions from espeak-ng's speech with the generated model installed
// as the configured one; a double click on the first word (a user's, through xdotool)
// opens its correction field, the typed word and Enter correct it, and the correction
// is in the document and on the caption. The double click holds on a loaded display
// too, where slow frames once spread it past the toolkit's limit.
TEST_F(PanesScreen, GeneratedCaptionsFromSpeechTakeACorrection) {
  const fs::path speech = sandbox.root() / "speech.wav", talk = sandbox.root() / "talk.mp4";
  (void)capture({"espeak-ng", "-w", speech.string(), "Hello there. Captions come from speech."});
  ASSERT_TRUE(fs::is_regular_file(speech)) << "espeak-ng wrote no speech (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(quarn::test::make_media(
      quarn::test::split_args("-f lavfi -i testsrc2=size=640x360:rate=30 -i " + speech.string() +
                              " -pix_fmt yuv420p -c:a aac -ar 48000 -shortest " + talk.string())));
  const fs::path models = sandbox.folder("cache/models");
  fs::copy_file(QUARN_TEST_SPEECH_MODEL, models / "ggml-small.en.bin");
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Captions}));
  auto child = spawn_with_script(script(imported() + open_tab("Captions", "Generate captions") +
                                            R"js({"click": "Generate captions"},
             {"wait_status": "Transcribed 1 source", "timeout_frames": 30000},
             {"click": "Show captions"},
             {"wait_item": "Bake to titles\u2026", "timeout_frames": 300},
             {"screenshot": "words.png"},
             {"wait_file": "pointed", "timeout_frames": 30000},
             {"wait_file": "double-clicked", "timeout_frames": 30000},
             {"wait_item": "caption_word.0.0", "timeout_frames": 300},
             {"key": "Q"}, {"key": "U"}, {"key": "A"}, {"key": "R"}, {"key": "N"},
             {"key": "Return"},
             {"screenshot": "corrected.png"})js",
                                        R"("max_frames": 60000, )"),
                                 out, {talk.string()});
  ASSERT_TRUE(child.has_value());

  // Step 8's dump lists the words; the first is double-clicked where it was drawn.
  constexpr std::size_t kWords = 8, kPointed = 9, kLast = 18;
  const auto word = double_click_first_word(*child, out, kWords);
  ASSERT_TRUE(word.has_value());

  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  const std::string dumped = slurp(out / "state.json");
  ASSERT_EQ(status->code, 0) << dumped.substr(dumped.size() > 6000 ? dumped.size() - 6000 : 0);
  auto dump = json::parse_in_file_order(dumped);
  ASSERT_TRUE(dump.has_value());
  const auto& steps = dump->as_array();
  ASSERT_EQ(steps.size(), kLast + 1);
  const json::Value& before = *steps[kWords].find("state");
  EXPECT_EQ(item_rect(steps[kPointed], word->first), word->second) << "the word moved before the double click";
  ASSERT_FALSE(before.find("caption_words")->as_array().empty()) << "the model gave no words";
  EXPECT_EQ(before.find("caption_words")->as_array()[0].as_string(), word->first);
  EXPECT_TRUE(before.find("transcript_edits")->as_array().empty());

  const json::Value& after = *steps[kLast].find("state");
  EXPECT_EQ(after.find("status")->as_string(), "Corrected transcript");
  EXPECT_EQ(after.find("caption_words")->as_array()[0].as_string(), "quarn");
  const auto& edits = after.find("transcript_edits")->as_array();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].find("edit")->find("kind")->as_string(), "reword");
  EXPECT_EQ(edits[0].find("edit")->find("text")->as_string(), "quarn");
  EXPECT_EQ(undo_depth(steps[kLast]), undo_depth(steps[kWords]) + 1) << "the correction is one undo step";
}

// Keys tapped as a quick hand taps them, each pressed and released within one frame,
// all take effect: in a word's correction field Ctrl+A selects the word, Backspace
// deletes it and Return commits the empty word, which drops it; Ctrl+Z undoes that.
TEST_F(PanesScreen, KeysTappedWithinOneFrameEachTakeEffect) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  ASSERT_NO_FATAL_FAILURE(cache_transcript());
  ASSERT_NO_FATAL_FAILURE(dock_right_of_preview({quarn::ui::Pane::Captions}));
  auto child = spawn_with_script(script(imported() + open_tab("Captions", "Show captions") +
                                            R"js({"click": "Show captions"},
             {"wait_item": "Bake to titles\u2026", "timeout_frames": 300},
             {"wait_file": "pointed", "timeout_frames": 30000},
             {"wait_file": "double-clicked", "timeout_frames": 30000},
             {"wait_item": "caption_word.0.0", "timeout_frames": 300},
             {"key": "A", "mods": ["ctrl"], "same_frame": true},
             {"key": "Backspace", "same_frame": true},
             {"key": "Return", "same_frame": true},
             {"wait_state": "transcript_edits.0.edit.kind", "equals": "drop", "timeout_frames": 300},
             {"key": "Z", "mods": ["ctrl"], "same_frame": true},
             {"wait_state": "caption_words.0", "equals": "HELLO", "timeout_frames": 300})js",
                                        R"("max_frames": 60000, )"),
                                 out, {bars().string()});
  ASSERT_TRUE(child.has_value());
  constexpr std::size_t kWords = 5, kDropped = 12, kLast = 14;
  const auto word = double_click_first_word(*child, out, kWords);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->first, "HELLO");

  const auto run = finish_script(*child, out);
  ASSERT_EQ(run.code, 0) << run.text.substr(run.text.size() > 6000 ? run.text.size() - 6000 : 0);
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), kLast + 1);
  const json::Value& dropped = *steps[kDropped].find("state");
  EXPECT_EQ(dropped.find("status")->as_string(), "Corrected transcript");
  EXPECT_EQ(dropped.find("caption_words")->as_array()[0].as_string(), "WORLD");
  EXPECT_EQ(dropped.find("transcript_edits")->as_array().size(), 1u);
  EXPECT_EQ(undo_depth(steps[kDropped]), undo_depth(steps[kWords]) + 1) << "the correction is one undo step";
  EXPECT_TRUE(steps[kLast].find("state")->find("transcript_edits")->as_array().empty());
  EXPECT_EQ(undo_depth(steps[kLast]), undo_depth(steps[kWords]));
}

std::optional<DumpedClip> clip_with_prefix(const json::Value& step, std::string_view prefix) {
  for (const auto& c : dumped_clips(step)) {
    if (c.id.starts_with(prefix)) return c;
  }
  return std::nullopt;
}

// Near-white pixels in the middle of the frame fitted into the canvas, where a new
// title and new art are placed: the box of the art's 13 % x 24 % of the frame.
int white_in_middle(const Shot& shot) {
  const Rect frame = frame_in(shot.canvas);
  const float x0 = frame.x0, y0 = frame.y0, w = frame.width(), h = frame.height();
  int count = 0;
  for (float y = y0 + 0.38f * h; y < y0 + 0.62f * h; y += 1.0f) {
    for (float x = x0 + 0.435f * w; x < x0 + 0.565f * w; x += 1.0f) {
      const auto rgb = shot.picture.at(x, y);
      if (rgb[0] > 235 && rgb[1] > 235 && rgb[2] > 235) ++count;
    }
  }
  return count;
}

TEST_F(PanesScreen, TitlesAndLibraryAddTheirClipsAtThePlayhead) {
  ASSERT_NO_FATAL_FAILURE(make_bars());
  const auto run = run_on_bars(imported() + preview_shot("bars.png") + open_tab("Titles", "Add title") +
                               R"({"click": "Add title"}, )" + preview_shot("title.png") + open_tab("Library", "Star") +
                               R"({"click": "Star"}, )" + preview_shot("art.png"));
  ASSERT_EQ(run.code, 0) << run.text;

  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 15u);
  const json::Value& bars = steps[2];
  const json::Value& titled = steps[8];
  const json::Value& art = steps[14];
  EXPECT_EQ(undo_depth(titled), undo_depth(bars) + 1) << "Add title, one step";
  EXPECT_EQ(undo_depth(art), undo_depth(titled) + 1) << "the Star tile, one step";

  const auto title = clip_with_prefix(titled, "title-");
  ASSERT_TRUE(title.has_value()) << slurp(out / "state.json");
  EXPECT_DOUBLE_EQ(title->start, 0.0);
  EXPECT_DOUBLE_EQ(title->seconds, 5.0);
  const auto star = clip_with_prefix(art, "art-");
  ASSERT_TRUE(star.has_value()) << slurp(out / "state.json");
  EXPECT_DOUBLE_EQ(star->start, 0.0);
  EXPECT_DOUBLE_EQ(star->seconds, 5.0);
  EXPECT_EQ(art.find("state")->find("status")->as_string(), "Added 'Star' at the playhead");

  // The white title text, then the white star over it, in the middle of the picture.
  std::array<int, 3> white{};
  const std::array<const char*, 3> names{"bars.png", "title.png", "art.png"};
  const std::array<const json::Value*, 3> at{&bars, &titled, &art};
  for (std::size_t i = 0; i < 3; ++i) {
    Shot taken;
    ASSERT_NO_FATAL_FAILURE(shot(*at[i], names[i], taken));
    white[i] = white_in_middle(taken);
  }
  EXPECT_GT(white[1], white[0] + 60) << "title text: " << white[0] << " -> " << white[1];
  EXPECT_GT(white[2], white[1] + 1000) << "star: " << white[1] << " -> " << white[2];
}

}  // namespace
}  // namespace quarn_test
