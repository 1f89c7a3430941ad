// The editor panes in the real program under Xvfb, started on a file that ffmpeg
// makes: a drag on the Inspector's Opacity row darkens the picture the Preview shows
// (probed in the screenshots at the canvas the program logged) and is one undo step;
// the Titles and Library panes each add their clip at the playhead as one step; the
// Captions pane transcribes espeak-ng's speech and corrects a word.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The window settings, the output folder and a bars-and-tone file made by ffmpeg.
void prepare_sandbox(const Sandbox& sandbox, const fs::path& out, const fs::path& media) {
  sandbox.write_settings();
  fs::create_directories(out);
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
      "-pix_fmt yuv420p -c:a aac -shortest " +
      media.string())));
}

// `layout` as the program's layout.json. A new split has no rectangle until the dock
// draws it, and the writer would put its NaN there as null, which the reader refuses.
void write_layout(const Sandbox& sandbox, quarn::ui::DockLayout layout) {
  quarn::ui::sanitize_dock_rects(layout);
  const std::string layout_text = quarn::ui::write_dock_layout_json(layout);
  auto reread = quarn::ui::read_dock_layout_json(layout_text);
  ASSERT_TRUE(reread.has_value()) << reread.error().message();
  ASSERT_TRUE(quarn::ui::validate_dock_layout(*reread));
  std::ofstream(sandbox.config() / "layout.json") << layout_text;
}

TEST(PanesScreen, InspectorOpacityDragDarkensThePreviewInOneStep) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_NO_FATAL_FAILURE(prepare_sandbox(sandbox, out, media));
  // The Inspector beside the Preview: its column in the default layout is too narrow
  // for whole rows in a window of this size.
  quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
  ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Inspector,
                                  {.kind = quarn::ui::DockTarget::Kind::Side,
                                   .group = quarn::ui::Pane::Preview,
                                   .side = quarn::ui::DockSide::Right}));
  ASSERT_NO_FATAL_FAILURE(write_layout(sandbox, layout));
  const auto run = run_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 60, "click": "Inspector"},
                      {"frame": 120, "screenshot": "before.png"},
                      {"frame": 130, "drag": "Opacity.value", "dx": -80, "frames": 20},
                      {"frame": 260, "screenshot": "after.png"}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 5u);
  const json::Value& before = steps[2];
  const json::Value& after = steps[4];
  EXPECT_EQ(undo_depth(after), undo_depth(before) + 1) << "one drag, one undo step";

  const auto canvas_before = item_rect(before, "clip_canvas_drag");
  const auto canvas_after = item_rect(after, "clip_canvas_drag");
  ASSERT_TRUE(canvas_before.has_value()) << "no preview canvas drawn";
  ASSERT_TRUE(canvas_after.has_value());
  const auto shot_before = load_png(out / "before.png");
  const auto shot_after = load_png(out / "after.png");
  ASSERT_TRUE(shot_before.has_value());
  ASSERT_TRUE(shot_after.has_value());
  const int lit = bars_brightness(*shot_before, *canvas_before);
  const int dimmed = bars_brightness(*shot_after, *canvas_after);
  // Six bars at full opacity sum to about 2,550; at 60 % opacity over black, 1,530.
  EXPECT_GT(lit, 2000);
  EXPECT_LT(dimmed, lit * 8 / 10) << "lit " << lit << ", dimmed " << dimmed;
}

// The summed squared channel differences of horizontal neighbours along a row
// through the colour bars. A blur keeps the sum of the plain differences across an
// edge and spreads it over more pixels, so the squares fall.
long edge_energy(const Picture& picture, const Rect& canvas) {
  const Rect frame = frame_in(canvas);
  const float y = frame.y0 + 0.3f * frame.height();
  long sum = 0;
  for (float x = frame.x0 + 2.0f; x + 1.0f < frame.x1 - 2.0f; x += 1.0f) {
    const auto a = picture.at(x, y), b = picture.at(x + 1.0f, y);
    for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  }
  return sum;
}

TEST(PanesScreen, OpacityBlurAndUndoEachOneStep) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_NO_FATAL_FAILURE(prepare_sandbox(sandbox, out, media));
  // The Inspector and the Effects pane side by side right of the Preview.
  quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
  ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Inspector,
                                  {.kind = quarn::ui::DockTarget::Kind::Side,
                                   .group = quarn::ui::Pane::Preview,
                                   .side = quarn::ui::DockSide::Right}));
  ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Effects,
                                  {.kind = quarn::ui::DockTarget::Kind::Side,
                                   .group = quarn::ui::Pane::Inspector,
                                   .side = quarn::ui::DockSide::Right}));
  ASSERT_NO_FATAL_FAILURE(write_layout(sandbox, layout));
  const auto run = run_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 60, "click": "Inspector"},
                      {"frame": 120, "screenshot": "plain.png"},
                      {"frame": 130, "drag": "Opacity.value", "dx": -80, "frames": 20},
                      {"frame": 260, "screenshot": "dimmed.png"},
                      {"frame": 270, "click": "Effects"},
                      {"frame": 300, "click": "+ Blur"},
                      {"frame": 420, "screenshot": "blurred.png"},
                      {"frame": 430, "key": "Z", "mods": ["ctrl"]},
                      {"frame": 550, "screenshot": "undone.png"}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 10u);
  const json::Value& plain = steps[2];
  const json::Value& dimmed = steps[4];
  const json::Value& blurred = steps[7];
  const json::Value& undone = steps[9];
  EXPECT_EQ(undo_depth(dimmed), undo_depth(plain) + 1) << "the drag";
  EXPECT_EQ(undo_depth(blurred), undo_depth(dimmed) + 1) << "the blur";
  EXPECT_EQ(undo_depth(undone), undo_depth(dimmed)) << "the undo";

  std::array<std::optional<Picture>, 4> shots;
  std::array<Rect, 4> canvases{};
  const std::array<const char*, 4> names{"plain.png", "dimmed.png", "blurred.png", "undone.png"};
  const std::array<const json::Value*, 4> at{&plain, &dimmed, &blurred, &undone};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto canvas = item_rect(*at[i], "clip_canvas_drag");
    ASSERT_TRUE(canvas.has_value()) << "no preview canvas in " << names[i];
    canvases[i] = *canvas;
    shots[i] = load_png(out / names[i]);
    ASSERT_TRUE(shots[i].has_value()) << names[i];
  }
  const int lit = bars_brightness(*shots[0], canvases[0]);
  EXPECT_LT(bars_brightness(*shots[1], canvases[1]), lit * 8 / 10);

  const long sharp = edge_energy(*shots[1], canvases[1]);
  const long soft = edge_energy(*shots[2], canvases[2]);
  const long back = edge_energy(*shots[3], canvases[3]);
  EXPECT_LT(soft, sharp / 2) << "sharp " << sharp << ", blurred " << soft;
  // Undo brings back the picture from before the blur.
  EXPECT_NEAR(static_cast<double>(back), static_cast<double>(sharp), 0.05 * static_cast<double>(sharp))
      << "sharp " << sharp << ", after undo " << back;
}

// The Captions pane right of the Preview, wide enough for its rows.
void write_captions_layout(const Sandbox& sandbox) {
  quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
  ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Captions,
                                  {.kind = quarn::ui::DockTarget::Kind::Side,
                                   .group = quarn::ui::Pane::Preview,
                                   .side = quarn::ui::DockSide::Right}));
  ASSERT_NO_FATAL_FAILURE(write_layout(sandbox, layout));
}

// The Captions tab in the program started on a file with sound: its source is offered
// for transcription, the missing speech model offered for download, and "Show
// captions" switches the sequence's captions on in one undo step.
TEST(PanesScreen, CaptionsPaneOffersTheSourceAndShowsCaptionsInOneStep) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_NO_FATAL_FAILURE(prepare_sandbox(sandbox, out, media));
  ASSERT_NO_FATAL_FAILURE(write_captions_layout(sandbox));
  const auto run = run_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 60, "click": "Captions"},
                      {"frame": 120, "screenshot": "pane.png"},
                      {"frame": 130, "click": "Show captions"},
                      {"frame": 190, "screenshot": "shown.png"}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 5u);
  const json::Value& pane = steps[2];
  EXPECT_TRUE(item_rect(pane, "Show captions").has_value()) << "the Captions pane is not drawn";
  EXPECT_TRUE(item_rect(pane, "Download Small (English) (465 MB)").has_value());
  EXPECT_TRUE(item_rect(pane, "No captions yet. Generate a transcript above.").has_value());
  EXPECT_FALSE(item_rect(pane, "No audio in this sequence to transcribe.").has_value());
  EXPECT_EQ(undo_depth(steps[4]), undo_depth(pane) + 1) << "one click, one undo step";
}

// A picture's pixels inside the lower third of the 16:9 frame fitted into `canvas`,
// where captions sit, as one flat list of channels.
std::vector<int> lower_third(const Picture& picture, const Rect& canvas) {
  const Rect frame = frame_in(canvas);
  std::vector<int> out;
  for (float y = frame.y0 + frame.height() * 0.67f; y < frame.y1; y += 1.0f)
    for (float x = frame.x0; x < frame.x1; x += 1.0f)
      for (int c : picture.at(x, y)) out.push_back(c);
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
TEST(PanesScreen, CachedTranscriptShowsCaptionsAndAPresetRestylesThem) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_NO_FATAL_FAILURE(prepare_sandbox(sandbox, out, media));
  quarn::core::Transcript transcript{.language = "en", .model = "small.en", .words = {}};
  transcript.words.push_back(
      {.text = "HELLO", .range = {quarn::core::Time::ZERO, quarn::core::Time::create(1, 1)}, .confidence = 0.9f});
  transcript.words.push_back({.text = "WORLD",
                              .range = {quarn::core::Time::create(1, 1), quarn::core::Time::create(1, 1)},
                              .confidence = 0.9f});
  const auto path = quarn::ui::transcript_cache_path(media, "small.en", "en");
  ASSERT_TRUE(path.has_value());
  const auto bytes = quarn::ingest::transcript_to_json_bytes(transcript);
  ASSERT_TRUE(bytes.has_value());
  fs::create_directories(path->parent_path());
  std::ofstream(*path) << *bytes;
  ASSERT_NO_FATAL_FAILURE(write_captions_layout(sandbox));
  const auto run = run_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 60, "click": "Captions"},
                      {"frame": 120, "screenshot": "plain.png"},
                      {"frame": 130, "click": "Show captions"},
                      {"frame": 190, "screenshot": "shown.png"},
                      {"frame": 200, "click": "Style"},
                      {"frame": 230, "click": "Subtitles"},
                      {"frame": 290, "screenshot": "subtitles.png"}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text.substr(0, 3000);

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 8u);
  std::array<std::vector<int>, 3> thirds;
  const std::array<std::pair<std::size_t, const char*>, 3> shots{
      {{2, "plain.png"}, {4, "shown.png"}, {7, "subtitles.png"}}};
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const auto canvas = item_rect(steps[shots[i].first], "clip_canvas_drag");
    ASSERT_TRUE(canvas.has_value()) << "no preview canvas in " << shots[i].second;
    const auto picture = load_png(out / shots[i].second);
    ASSERT_TRUE(picture.has_value()) << shots[i].second;
    thirds[i] = lower_third(*picture, *canvas);
  }
  EXPECT_GT(differing(thirds[0], thirds[1]), 200u) << "no caption drawn over the picture";
  EXPECT_GT(differing(thirds[1], thirds[2]), 100u) << "the preset did not restyle the caption";
  EXPECT_EQ(undo_depth(steps[7]), undo_depth(steps[2]) + 2) << "two clicks, two undo steps";
}

// The first transcript word the Captions pane lists in step `i` of the dump: the first
// item that offers a correction.
std::optional<std::pair<std::string, Rect>> first_word(const json::Value& dump, std::size_t i) {
  if (!dump.is_array() || dump.as_array().size() <= i) return std::nullopt;
  for (const auto& item : dump.as_array()[i].find("items")->as_array()) {
    const json::Value* hover = item.find("hover");
    if (hover == nullptr || !hover->is_string() || !hover->as_string().ends_with("ouble-click to correct")) continue;
    const std::string label(item.find("label")->as_string());
    if (auto rect = item_rect(dump.as_array()[i], label)) return std::pair{label, *rect};
  }
  return std::nullopt;
}

// The program makes captions from espeak-ng's speech with the generated model installed
// as the configured one; a double click on the first word (a user's, through xdotool)
// opens its correction field, the typed word and Enter correct it, and the correction
// is in the document and on the caption. The double click holds on a loaded display
// too, where slow frames once spread it past the toolkit's limit.
TEST(PanesScreen, GeneratedCaptionsFromSpeechTakeACorrection) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path root = sandbox.root();
  const fs::path out = sandbox.folder("out");
  sandbox.write_settings();
  const fs::path speech = root / "speech.wav", media = root / "talk.mp4";
  (void)capture({"espeak-ng", "-w", speech.string(), "Hello there. Captions come from speech."});
  ASSERT_TRUE(fs::is_regular_file(speech)) << "espeak-ng wrote no speech (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(quarn::test::make_media(
      quarn::test::split_args("-f lavfi -i testsrc2=size=640x360:rate=30 -i " + speech.string() +
                              " -pix_fmt yuv420p -c:a aac -ar 48000 -shortest " + media.string())));
  const fs::path models = sandbox.folder("cache/models");
  fs::copy_file(QUARN_TEST_SPEECH_MODEL, models / "ggml-small.en.bin");
  ASSERT_NO_FATAL_FAILURE(write_captions_layout(sandbox));
  auto child = spawn_with_script(
      R"js({"max_frames": 60000, "steps": [
             {"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
             {"frame": 60, "click": "Captions"},
             {"frame": 100, "click": "Generate captions"},
             {"wait_status": "Transcribed 1 source", "timeout_frames": 30000},
             {"click": "Show captions"},
             {"wait_item": "Bake to titles\u2026", "timeout_frames": 300},
             {"screenshot": "words.png"},
             {"wait_file": "double-clicked", "timeout_frames": 30000},
             {"wait_item": "caption_word.0.0", "timeout_frames": 300},
             {"key": "Q"}, {"key": "U"}, {"key": "A"}, {"key": "R"}, {"key": "N"},
             {"key": "Return"},
             {"screenshot": "corrected.png"}]})js",
      out, {media.string()});
  ASSERT_TRUE(child.has_value());

  // Step 6's dump lists the words; the first is double-clicked where it was drawn.
  std::optional<std::pair<std::string, Rect>> word;
  bool ended = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
       !word && !ended && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (auto dump = json::parse_in_file_order(slurp(out / "state.json"))) {
      ended = dump->as_array().size() > 7;
      word = first_word(*dump, 6);
    }
  }
  const std::string id =
      word ? find_window({"--onlyvisible", "--pid", std::to_string(child->pid())}, std::chrono::seconds(0)) : "";
  if (!word || id.empty()) {
    stop_program(*child);
    FAIL() << "no transcript word or no window; state: " << slurp(out / "state.json").substr(0, 4000);
  }
  const auto& r = word->second;
  xdotool({"mousemove", "--window", id, std::to_string(static_cast<int>(r.cx())),
           std::to_string(static_cast<int>(r.cy()))});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"click", "--repeat", "2", "--delay", "100", "1"});
  ASSERT_TRUE(release_step(out, "double-clicked")) << slurp(out / "state.json").substr(0, 4000);

  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  const std::string dumped = slurp(out / "state.json");
  ASSERT_EQ(status->code, 0) << dumped.substr(dumped.size() > 6000 ? dumped.size() - 6000 : 0);
  auto dump = json::parse_in_file_order(dumped);
  ASSERT_TRUE(dump.has_value());
  const auto& steps = dump->as_array();
  ASSERT_EQ(steps.size(), 16u);
  const json::Value& before = *steps[6].find("state");
  ASSERT_FALSE(before.find("caption_words")->as_array().empty()) << "the model gave no words";
  EXPECT_EQ(before.find("caption_words")->as_array()[0].as_string(), word->first);
  EXPECT_TRUE(before.find("transcript_edits")->as_array().empty());

  const json::Value& after = *steps[15].find("state");
  EXPECT_EQ(after.find("status")->as_string(), "Corrected transcript");
  EXPECT_EQ(after.find("caption_words")->as_array()[0].as_string(), "quarn");
  const auto& edits = after.find("transcript_edits")->as_array();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].find("edit")->find("kind")->as_string(), "reword");
  EXPECT_EQ(edits[0].find("edit")->find("text")->as_string(), "quarn");
  EXPECT_EQ(undo_depth(steps[15]), undo_depth(steps[6]) + 1) << "the correction is one undo step";
}

std::optional<DumpedClip> clip_with_prefix(const json::Value& step, std::string_view prefix) {
  for (const auto& c : dumped_clips(step)) {
    if (c.id.starts_with(prefix)) return c;
  }
  return std::nullopt;
}

// Near-white pixels in the middle of the frame fitted into the canvas, where a new
// title and new art are placed: the box of the art's 13 % x 24 % of the frame.
int white_in_middle(const Picture& picture, const Rect& canvas) {
  const Rect frame = frame_in(canvas);
  const float x0 = frame.x0, y0 = frame.y0, w = frame.width(), h = frame.height();
  int count = 0;
  for (float y = y0 + 0.38f * h; y < y0 + 0.62f * h; y += 1.0f) {
    for (float x = x0 + 0.435f * w; x < x0 + 0.565f * w; x += 1.0f) {
      const auto rgb = picture.at(x, y);
      if (rgb[0] > 235 && rgb[1] > 235 && rgb[2] > 235) ++count;
    }
  }
  return count;
}

TEST(PanesScreen, TitlesAndLibraryAddTheirClipsAtThePlayhead) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_NO_FATAL_FAILURE(prepare_sandbox(sandbox, out, media));
  const auto run = run_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 50, "screenshot": "bars.png"},
                      {"frame": 60, "click": "Titles"},
                      {"frame": 90, "click": "Add title"},
                      {"frame": 150, "screenshot": "title.png"},
                      {"frame": 160, "click": "Library"},
                      {"frame": 200, "click": "Star"},
                      {"frame": 260, "screenshot": "art.png"}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 8u);
  const json::Value& bars = steps[1];
  const json::Value& titled = steps[4];
  const json::Value& art = steps[7];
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
    const auto canvas = item_rect(*at[i], "clip_canvas_drag");
    ASSERT_TRUE(canvas.has_value()) << "no preview canvas in " << names[i];
    const auto shot = load_png(out / names[i]);
    ASSERT_TRUE(shot.has_value()) << names[i];
    white[i] = white_in_middle(*shot, *canvas);
  }
  EXPECT_GT(white[1], white[0] + 60) << "title text: " << white[0] << " -> " << white[1];
  EXPECT_GT(white[2], white[1] + 1000) << "star: " << white[1] << " -> " << white[2];
}

}  // namespace
}  // namespace quarn_test
