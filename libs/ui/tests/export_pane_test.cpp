// The Sequence & Export pane and the status bar's job row on the editor model
// (no GL context) through the headless harness: what each row commits (one undo step per
// change, none without one), the Short from In/Out, the active sequence, the export
// target rows, and the job row's bars, estimate and Cancel.
#include "quarn/ui/panes/export/export_pane.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/encode/export_settings.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/job_row.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;
using core::Time;

// Drives the export pane and the job row as a user would, by clicking and dragging items found by
// label, and checks what reaches the project, the undo history and the status line. The fixture's
// tests share one static editor, so its setup puts back the project, marks, selection and jobs
// before each of them. After an input a test runs frames, then compares the undo depth with one
// noted before. The rules for settings and dragged sizes are also called directly, without an
// editor. For the default layout, the drawn glyphs are read back from the draw lists to find text
// that is cut.
class ExportPane : public quarn::ui::testing::EditorSuite {
 protected:
  // One sequence "Sequence 1" at 1919 x 1080, 30 fps, with a 20 s media clip selected.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    seq.name = "Sequence 1";
    // 1919 lies one below the default width of 1920, so the smallest drag reaches a round number
    // and the first preset clicked is a real change.
    seq.target.resolution = {1919, 1080};
    seq.target.fps = {30, 1};
    core::Track track;
    track.id = "t1";
    track.clips =
        core::CowVec<core::Clip>({core::Clip::create("c1", "m1", Time::ZERO, Time::create(20, 1), Time::ZERO)});
    seq.tracks.push_back(std::move(track));
    // The project goes in through a new history rather than a commit, so the tests note the depth
    // they start from and count their own steps from there.
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.dirty = false;
    // The selection and a playhead at 5 s are set away from their cleared state, so the test of
    // the Short can see both being cleared.
    app().edit.selection = {"c1"};
    app().edit.playhead = Time::create(5, 1);
    app().edit.in_point.reset();
    app().edit.out_point.reset();
    // The Short's crop needs the size of the source picture: fitting 9:16 into 16:9 keeps (9/16) /
    // (16/9) = 81/256 = 0.31640625 of the width, the number checked there.
    app().media.picture_sizes["m1"] = {1920, 1080};
    app().jobs.export_job.reset();
    app().jobs.proxies.clear();
    app().edit.status_line = "Ready";
  }

  static Editor& app() { return *app_; }
  static const core::Sequence& sequence(std::size_t i = 0) { return app().project().sequences.at(i); }
  static std::size_t undo_depth() { return app().edit.history.undo_depth(); }
};

struct ExportPaneUi : fixtures::PaneHarness {
  explicit ExportPaneUi(Editor& app) : PaneHarness({420.0f, 900.0f}) {
    harness.set_ui([&app] { export_pane_ui(app); });
    // Items can be looked up only once they have been drawn, so frames run here before a test asks
    // for its first label.
    harness.frames(2);
  }
};

TEST_F(ExportPane, SizeDragIsOneEditAndAStillPressNone) {
  ExportPaneUi pane(app());
  const std::size_t depth = undo_depth();
  // A press and release in place changes nothing.
  pane.harness.click("W  px");
  pane.harness.frames(2);
  EXPECT_EQ(undo_depth(), depth);
  EXPECT_FALSE(app().edit.dirty);
  // Escape leaves the text entry again; otherwise the drag below would meet a text field instead
  // of a value that follows the mouse.
  pane.harness.press(SDL_SCANCODE_ESCAPE);  // a click on a drag value starts typing
  pane.harness.frames(2);

  // A drag value moves from the frame its motion reaches 3 points: 3 points in 3
  // frames move it by 1.
  pane.harness.drag("W  px", ImVec2(3.0f, 0.0f), 3);
  pane.harness.frames(2);
  // 1919 plus the one step of the drag. The height has to stay as it was, because both sizes are
  // committed from the same settings.
  EXPECT_EQ(sequence().target.resolution.width, 1920u);
  EXPECT_EQ(sequence().target.resolution.height, 1080u);
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_TRUE(app().edit.dirty);

  // A longer drag is still one step, and undo restores the size before it.
  pane.harness.drag("H  px", ImVec2(40.0f, 0.0f), 20);
  pane.harness.frames(2);
  EXPECT_GT(sequence().target.resolution.height, 1080u);
  EXPECT_EQ(undo_depth(), depth + 2);
  // One undo takes back the whole height drag and nothing else: the width of 1920 from the first
  // drag is still there, so the two drags were separate steps.
  ASSERT_TRUE(history_undo(app().edit.history));
  EXPECT_EQ(sequence().target.resolution.height, 1080u);
  EXPECT_EQ(sequence().target.resolution.width, 1920u);
}

TEST_F(ExportPane, PresetAndResetButtonsSetTheSize) {
  struct Case {
    const char* item;
    std::uint32_t width, height;
  };
  // Each size differs from the one before it, beginning with the fixture's 1919 x 1080. That order
  // matters: a preset equal to the current size would commit nothing and the depth check would
  // fail.
  const Case cases[] = {{"9:16", 1080, 1920}, {"4K", 3840, 2160}, {"1:1", 1080, 1080}, {"720p", 1280, 720}};
  ExportPaneUi pane(app());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::size_t depth = undo_depth();
    pane.harness.click(c.item);
    pane.harness.frames(1);
    EXPECT_EQ(sequence().target.resolution.width, c.width);
    EXPECT_EQ(sequence().target.resolution.height, c.height);
    EXPECT_EQ(undo_depth(), depth + 1);
  }
  ASSERT_NE(pane.item("4K"), nullptr);
  EXPECT_EQ(pane.item("4K")->hover_text, "3840 x 2160");
  ASSERT_NE(pane.item("Size.reset"), nullptr);
  EXPECT_EQ(pane.item("Size.reset")->hover_text, "Reset resolution to 1920x1080");
  // The last preset left 1280 x 720, so the reset has something to change. It goes to the default
  // of 1920 x 1080, not to the fixture's width of 1919.
  pane.harness.click("Size.reset");
  pane.harness.frames(1);
  EXPECT_EQ(sequence().target.resolution.width, 1920u);
  EXPECT_EQ(sequence().target.resolution.height, 1080u);
}

TEST_F(ExportPane, ARateOutsideTheTableShowsNoEntrySelected) {
  core::Project p = app().project();
  // 48 stands for a rate that a project can hold though the table does not list it. The row has to
  // show it as it is, and no entry may pass for the selected one.
  p.sequences.at(0).target.fps = {48, 1};
  app().edit.history = core::UndoHistory::create(std::move(p));
  ExportPaneUi pane(app());
  EXPECT_TRUE(testing::has_text(pane.harness.draw_data(), "48.000fps"));
  pane.harness.click("seq_fps");
  pane.harness.frames(1);
  for (const FrameRatePreset& preset : FRAME_RATE_PRESETS) {
    const ItemRecord* entry = pane.item(preset.label);
    ASSERT_NE(entry, nullptr) << preset.label;
    EXPECT_FALSE(entry->selected) << preset.label;
  }
  const std::size_t depth = undo_depth();
  pane.harness.click("25");
  pane.harness.frames(1);
  EXPECT_EQ(sequence().target.fps, (core::FrameRate{25, 1}));
  EXPECT_EQ(undo_depth(), depth + 1);
  // Clips keep their timing when the rate changes.
  EXPECT_EQ(sequence().tracks.at(0).clips.front().timeline_start, Time::ZERO);

  // Choosing an entry closed the list, so it is opened again before its entries can be looked up.
  pane.harness.click("seq_fps");
  pane.harness.frames(1);
  ASSERT_NE(pane.item("25"), nullptr);
  EXPECT_TRUE(pane.item("25")->selected);
  pane.harness.click("25");  // the selected entry again: nothing to commit
  pane.harness.frames(1);
  EXPECT_EQ(undo_depth(), depth + 1);
  ASSERT_NE(pane.item("Rate.reset"), nullptr);
  EXPECT_EQ(pane.item("Rate.reset")->hover_text, "Reset frame rate to 60.000 fps");
  pane.harness.click("Rate.reset");
  pane.harness.frames(1);
  // The reset goes to the default rate of 60, neither to the 48 this test began with nor to the
  // fixture's 30.
  EXPECT_EQ(sequence().target.fps, (core::FrameRate{60, 1}));
}

TEST_F(ExportPane, LoudnessRowAndNormalizeFlag) {
  ExportPaneUi pane(app());
  ASSERT_NE(pane.item("Loudness.reset"), nullptr);
  EXPECT_EQ(pane.item("Loudness.reset")->hover_text, "Reset Loudness to -14.00");
  const ItemRecord* flag = pane.item("Normalize on export");
  ASSERT_NE(flag, nullptr);
  EXPECT_NE(flag->hover_text.find("holding true peak under -1 dBTP."), std::string::npos) << flag->hover_text;
  const std::size_t depth = undo_depth();
  pane.harness.click("Normalize on export");
  pane.harness.frames(1);
  EXPECT_FALSE(sequence().target.normalize_loudness);
  EXPECT_EQ(undo_depth(), depth + 1);

  // The button is held through 12 moves, and the value changes on the way, yet only one step may
  // be added. The lower check, -30, holds however far left the drag ends.
  pane.harness.drag("Loudness.slider", ImVec2(-60.0f, 0.0f), 12);
  pane.harness.frames(2);
  EXPECT_LT(sequence().target.loudness_lufs, -14.0f);
  EXPECT_GE(sequence().target.loudness_lufs, -30.0f);
  EXPECT_EQ(undo_depth(), depth + 2);
  pane.harness.click("Loudness.reset");
  pane.harness.frames(1);
  EXPECT_EQ(sequence().target.loudness_lufs, -14.0f);
  EXPECT_EQ(undo_depth(), depth + 3);
}

TEST(SequenceSettings, CommitRuleThresholdAndSizeFloor) {
  core::RenderTarget stored;
  stored.resolution = {1919, 1080};
  stored.fps = {30, 1};
  stored.loudness_lufs = -14.0f;
  stored.normalize_loudness = true;
  struct Case {
    const char* what;
    void (*edit)(SequenceSettings&);
    bool differs;
  };
  const Case cases[] = {
      {"unchanged", [](SequenceSettings&) {}, false},
      {"loudness -14.00005", [](SequenceSettings& s) { s.loudness_lufs = -14.00005f; }, false},
      {"loudness -14.001", [](SequenceSettings& s) { s.loudness_lufs = -14.001f; }, true},
      {"width", [](SequenceSettings& s) { s.width = 1920; }, true},
      {"height", [](SequenceSettings& s) { s.height = 1081; }, true},
      {"rate numerator", [](SequenceSettings& s) { s.fps.num = 60; }, true},
      {"rate denominator alone",
       [](SequenceSettings& s) {
         // The numerator stays 30, so only a comparison that also looks at the denominator sees
         // this change: 30/2 is 15 fps.
         s.fps = {30, 2};
       },
       true},
      {"flag", [](SequenceSettings& s) { s.normalize_loudness = false; }, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the stored target, so an edit does not leak into the
    // next case and make it differ for the wrong reason.
    SequenceSettings s = SequenceSettings::of(stored);
    c.edit(s);
    EXPECT_EQ(sequence_settings_differ(s, stored), c.differs) << c.what;
  }

  SequenceSettings tiny = SequenceSettings::of(stored);
  // 0 and 15 lie on the low side of the floor of 16, 15 just under it; applying the settings
  // raises both to 16 instead of storing them.
  tiny.width = 0;
  tiny.height = 15;
  core::RenderTarget out = stored;
  apply_sequence_settings(out, tiny);
  EXPECT_EQ(out.resolution.width, 16u);
  EXPECT_EQ(out.resolution.height, 16u);
  // The settings cover size, rate, loudness and the flag. The other fields of the target, here the
  // safe areas, must come through applying them unchanged.
  EXPECT_EQ(out.safe_areas, stored.safe_areas);
}

TEST(SequenceSettings, DraggedSizesSaturateIntoU32) {
  struct Case {
    double value;
    std::uint32_t stored;
  };
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Values round to the nearest whole number, halves up (1919.5 gives 1920, 0.5 gives 1), and are
  // held to what 32 bits can store. Negative values and NaN give 0; 1e12 gives the maximum. The
  // conversion has to limit the value before the cast, since casting a double outside the target's
  // range is undefined in C++.
  const Case cases[] = {{1919.5, 1920}, {1919.49, 1919},      {-3.0, 0},         {0.5, 1},
                        {1e12, kMax},   {4294967295.4, kMax}, {std::nan(""), 0}, {-0.4, 0}};
  for (const Case& c : cases) EXPECT_EQ(size_from_drag(c.value), c.stored) << c.value;
}

TEST_F(ExportPane, ShortFromInOutBecomesTheActiveSequence) {
  ExportPaneUi pane(app());
  // Only an In mark, then In after Out: no range, the button is disabled.
  for (auto [in, out] : {std::pair<std::int64_t, std::optional<std::int64_t>>{2, std::nullopt}, {9, 3}, {4, 4}}) {
    // The last pair, In and Out both at 4 s, is an empty span and counts as no range, just like a
    // missing or reversed one.
    app().edit.in_point = Time::create(in, 1);
    app().edit.out_point = out ? std::optional(Time::create(*out, 1)) : std::nullopt;
    pane.harness.frames(1);
    const ItemRecord* button = pane.item("Make 9:16 short from range");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->enabled);
    EXPECT_EQ(button->hover_text, "Mark in and out points on the timeline first");
  }
  EXPECT_EQ(pane.item("Active"), nullptr) << "one sequence has no Active row";

  app().edit.in_point = Time::create(1, 1);
  // From 1 s to 13.46 s. The status line rounds the 12.46 s to one decimal, 12.5s, while the clip
  // checked below keeps the exact 1246/100.
  app().edit.out_point = Time::create(1346, 100);  // 12.46 s later
  pane.harness.frames(1);
  EXPECT_EQ(pane.item("Make 9:16 short from range")->hover_text, "Copies the marked span into a new vertical sequence");
  const std::size_t depth = undo_depth();
  pane.harness.click("Make 9:16 short from range");
  pane.harness.frames(1);

  EXPECT_EQ(app().edit.status_line, "Created Short 1 (12.5s, 1080x1920)");
  ASSERT_EQ(app().project().sequences.size(), 2u);
  EXPECT_EQ(app().edit.active_sequence, 1u);
  const core::Sequence& s = sequence(1);
  EXPECT_EQ(s.id, "short1");
  EXPECT_EQ(s.name, "Short 1");
  EXPECT_EQ(s.target.resolution.width, 1080u);
  EXPECT_EQ(s.target.resolution.height, 1920u);
  EXPECT_EQ(s.target.fps, sequence(0).target.fps);
  // The source clip covers 0 to 20 s and so the whole marked span; the copy is cut to the marks at
  // both ends and stays one clip.
  ASSERT_EQ(s.tracks.at(0).clips.size(), 1u);
  EXPECT_EQ(s.tracks.at(0).clips.front().timeline_duration(), Time::create(1246, 100));
  // The 16:9 source is cropped to the vertical frame.
  EXPECT_NEAR(s.tracks.at(0).clips.front().crop.value_at(Time::ZERO).width, 0.31640625f, 1e-5f);
  // The new sequence with its cut and cropped clip is a single commit, so one undo is enough to
  // remove it.
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_TRUE(app().edit.dirty);
  EXPECT_FALSE(app().edit.in_point);
  EXPECT_FALSE(app().edit.out_point);
  EXPECT_EQ(app().edit.playhead, Time::ZERO);
  EXPECT_TRUE(app().edit.selection.empty());

  // A second sequence brings the Active row; switching is not an edit.
  ASSERT_NE(pane.item("Active"), nullptr);
  ASSERT_NE(pane.item("Short 1"), nullptr);
  EXPECT_TRUE(pane.item("Short 1")->selected);
  // Creating the Short set this flag. It is lowered here so that the check after the switch can
  // tell whether switching raised it again.
  app().edit.dirty = false;
  app().edit.selection = {"c1"};
  app().edit.playhead = Time::create(3, 1);
  app().edit.in_point = Time::create(2, 1);
  pane.harness.click("Sequence 1");
  pane.harness.frames(1);
  EXPECT_EQ(app().edit.active_sequence, 0u);
  EXPECT_FALSE(app().edit.dirty);
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_EQ(app().edit.in_point, Time::create(2, 1)) << "the marks stay";
  // The active one again still rewinds and clears the selection.
  app().edit.selection = {"c1"};
  app().edit.playhead = Time::create(3, 1);
  pane.harness.click("Sequence 1");
  pane.harness.frames(1);
  EXPECT_EQ(app().edit.playhead, Time::ZERO);
  EXPECT_TRUE(app().edit.selection.empty());
}

TEST_F(ExportPane, ShortWithoutARangeOnlySaysSo) {
  // Called directly because the pane's button is disabled without a range. The function checks the
  // marks itself, so another caller gets the message and no sequence.
  make_short_from_in_out(app());
  EXPECT_EQ(app().edit.status_line, "Set in and out points first (I / O)");
  EXPECT_EQ(app().project().sequences.size(), 1u);
}

TEST_F(ExportPane, FormatSwitchesKeepOrReplaceTheCodec) {
  using core::Container;
  using core::ExportCodec;
  ExportPaneUi pane(app());
  // The entries exist only while the list is open: the first click opens it, a frame draws the
  // entries, and only then can one of them be clicked. The frames after that let the choice reach
  // the project and the rows be drawn for it.
  auto choose = [&](const char* combo, const char* entry) {
    pane.harness.click(combo);
    pane.harness.frames(1);
    pane.harness.click(entry);
    pane.harness.frames(2);
  };
  // Returns a copy of the target as it is at the time of the call, so each check sees the state
  // after the latest commit.
  auto target = [] { return app().project().settings.export_target; };
  EXPECT_NE(pane.item("Quality"), nullptr);
  EXPECT_NE(pane.item("export_preset"), nullptr);
  EXPECT_EQ(pane.item("export_codec"), nullptr) << "the codec row is for MOV only";
  EXPECT_NE(pane.item("MP4 \u2022 H.264 (CRF 23, faster) \u2022 AAC 192k"), nullptr);

  const std::size_t depth = undo_depth();
  choose("export_container", "QuickTime (MOV)");
  EXPECT_EQ(target().container, Container::Mov);
  // MOV can hold the H.264 that MP4 used, so changing the container keeps the codec. WebM further
  // down cannot keep ProRes and falls back to the VP9 defaults.
  EXPECT_EQ(target().settings.kind(), ExportCodec::H264);
  EXPECT_EQ(undo_depth(), depth + 1);
  pane.harness.click("export_codec");
  pane.harness.frames(1);
  ASSERT_NE(pane.item("H.264"), nullptr);
  EXPECT_TRUE(pane.item("H.264")->selected);
  pane.harness.click("Apple ProRes 422");
  pane.harness.frames(2);
  EXPECT_EQ(target().settings.kind(), ExportCodec::ProRes422);
  // ProRes has no options of its own.
  EXPECT_EQ(pane.item("Quality"), nullptr);
  EXPECT_EQ(pane.item("export_preset"), nullptr);
  EXPECT_NE(pane.item("10-bit intra-frame master for grading or handing to another NLE"), nullptr);
  ASSERT_NE(pane.item("Format.reset"), nullptr);
  EXPECT_EQ(pane.item("Format.reset")->hover_text, "Reset Format to MP4");

  choose("export_container", "WebM");
  EXPECT_EQ(target().container, Container::Webm);
  EXPECT_EQ(target().settings, core::ExportSettings::defaults_for(ExportCodec::Vp9));
  ASSERT_NE(pane.item("Quality.reset"), nullptr);
  EXPECT_EQ(pane.item("Quality.reset")->hover_text, "Reset Quality to 31");

  choose("export_container", "GIF");
  EXPECT_EQ(target().container, Container::Gif);
  // The copy needs a name: the pointer taken from it on the next line would dangle if it pointed
  // into the temporary that the call returns.
  const core::ExportTarget gif_target = target();
  const auto* gif = std::get_if<core::ExportSettings::Gif>(&gif_target.settings.codec);
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->fps, 15u);
  EXPECT_EQ(gif->quality, core::GifQuality::Adaptive);
  EXPECT_TRUE(gif->looping);
  // Four choices so far, one step each: MOV, ProRes, WebM, GIF. A container change that also
  // replaces the codec is still one commit.
  EXPECT_EQ(undo_depth(), depth + 4);

  choose("export_gif_fps", "Sequence (30.0 fps)");
  // Following the sequence is stored as no rate at all, not as a fixed 30. The 30.0 in the entry's
  // label comes from the fixture's sequence.
  EXPECT_EQ(std::get<core::ExportSettings::Gif>(target().settings.codec).fps, std::nullopt);
  EXPECT_EQ(undo_depth(), depth + 5);
  choose("export_gif_fps", "Sequence (30.0 fps)");
  EXPECT_EQ(undo_depth(), depth + 5) << "choosing the selected rate again commits nothing";
  pane.harness.click("Repeat forever");
  pane.harness.frames(1);
  EXPECT_FALSE(std::get<core::ExportSettings::Gif>(target().settings.codec).looping);
  EXPECT_EQ(undo_depth(), depth + 6);
}

// The text a frame drew, spelled from its glyph quads (spaces have none), in the
// draw lists' order, and the glyphs inside `area` that stick out of their clip
// rectangle: text cut by a child window's edge. Text cut on the CPU (a widget's own
// clipping) leaves glyphs out, so the spelled text misses it.
struct DrawnText {
  std::string spelled;
  std::vector<std::string> cut;
  // Spaces draw no quads and so are missing from the spelled text; they are dropped from the
  // wanted text as well before searching.
  bool has(std::string_view text) const {
    std::string needle;
    for (char c : text)
      if (c != ' ') needle += c;
    return spelled.find(needle) != std::string::npos;
  }
};

// Reads text back from the vertices. ImGui copies a glyph's texture corners unchanged into its
// quad, so the top-left corner, looked up as an exact pair of floats, names the glyph, and its
// letters join in drawing order. Each quad is then held against the clip rectangle of its own draw
// command.
DrawnText drawn_text(const ImDrawData* data, const ScreenRect& area) {
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible && g.U0 != g.U1) glyphs.emplace(std::pair{g.U0, g.V0}, &g);
  DrawnText out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.ElemCount == 0) continue;
      unsigned lo = ~0u, hi = 0;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Indices count from the command's vertex offset, so it is added to get a position in the
        // list's buffer. The lowest and highest of them bound the vertices that belong to this
        // command and its clip rectangle.
        const unsigned v = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // Shapes with other vertex counts may lie between the glyphs, so the search moves one vertex
      // at a time until a quad matches. After a match it skips the rest of the quad: a glyph at 0
      // is followed by a look at 4.
      for (unsigned v = lo; v + 3 <= hi; ++v) {
        const ImDrawVert& a = list->VtxBuffer[static_cast<int>(v)];
        const ImDrawVert& c = list->VtxBuffer[static_cast<int>(v + 2)];
        const auto g = glyphs.find({a.uv.x, a.uv.y});
        // The corner two vertices on must be the same glyph's bottom-right one; a lone vertex that
        // happens to share the first corner is not taken for a letter.
        if (g == glyphs.end() || c.uv.x != g->second->U1 || c.uv.y != g->second->V1) continue;
        // Anything outside ASCII, such as the bullet in the summary line, is spelled as a question
        // mark. The texts searched for are therefore the ASCII pieces between the bullets.
        const char letter = g->second->Codepoint < 128 ? static_cast<char>(g->second->Codepoint) : '?';
        out.spelled += letter;
        const bool in_area =
            a.pos.x >= area.min.x && a.pos.x < area.max.x && a.pos.y >= area.min.y && a.pos.y < area.max.y;
        const ImVec4 clip = cmd.ClipRect;
        // Half a pixel of overhang is allowed on each side. Whether a glyph belongs to the area is
        // decided by its top-left corner alone, so one that begins inside and runs out over the
        // edge is still reported.
        if (in_area &&
            (a.pos.x < clip.x - 0.5f || c.pos.x > clip.z + 0.5f || a.pos.y < clip.y - 0.5f || c.pos.y > clip.w + 0.5f))
          out.cut.push_back(std::string(1, letter) + " at x " + std::to_string(a.pos.x));
        v += 3;
      }
    }
  }
  return out;
}

// The pane in the default layout, drawn by the dock as the program draws it on a
// screen of the given size (the menu bar above the dock).
struct DockedPane {
  DockLayout layout = default_dock_layout();
  DockInteraction interaction;
  // Declared after the layout and the interaction because its callback uses both through this
  // object. Members are destroyed in reverse order, so the harness goes first. For the same reason
  // the object must stay where it was built.
  testing::Harness harness;
  ScreenRect viewport;

  DockedPane(Editor& app, ImVec2 screen) : harness({.display = screen}) {
    const auto place = find_tab(layout, quarn::ui::Pane::Export);
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
    // hence the expectation followed by a return of its own.
    EXPECT_TRUE(place.has_value());
    if (!place) return;
    // Only the active tab of a leaf has its body drawn, so the export tab is brought to the front
    // before the first frame.
    layout.surfaces[place->surface].tree.nodes[place->node].leaf.active = static_cast<std::uint32_t>(place->tab);
    const DockHooks hooks{.body = [&app](quarn::ui::Pane p) {
      if (p != quarn::ui::Pane::Export) return;
      ImGui::BeginChild("##export-pane", ImGui::GetContentRegionAvail(), false);
      export_pane_ui(app);
      ImGui::EndChild();
    }};
    // The hooks are local to the constructor, so the callback keeps its own copy of them; layout
    // and interaction are reached through the object and keep their state from frame to frame.
    harness.set_ui([this, hooks, screen] {
      draw_dock(layout, interaction, hooks, {{0.0f, 32.0f}, {screen.x, screen.y}});
    });
    harness.frames(3);
    // Read after the frames, once the dock has laid the pane out for this screen; the checks on
    // glyphs and items use this rectangle.
    viewport = layout.surfaces[place->surface].tree.nodes[place->node].leaf.viewport;
  }
};

TEST_F(ExportPane, EveryFieldShowsWholeInThePaneOfTheDefaultLayout) {
  using core::Container;
  // A second sequence brings the Active row.
  {
    core::Project p = app().project();
    core::Sequence second = p.sequences.at(0);
    second.id = "short1";
    second.name = "Short 1";
    p.sequences.push_back(std::move(second));
    app().edit.history = core::UndoHistory::create(std::move(p));
  }
  const std::vector<std::string> always{"Sequence",
                                        "Size",
                                        "W 1919 px",
                                        "H 1080 px",
                                        "1080p",
                                        "720p",
                                        "4K",
                                        "9:16",
                                        "1:1",
                                        "Rate",
                                        "30.000 fps",
                                        "Loudness",
                                        "-14.00",
                                        "Normalize on export",
                                        "Shorts & Sequences",
                                        "Make 9:16 short from range",
                                        "Active",
                                        "Sequence 1",
                                        "Short 1",
                                        "Export",
                                        "Format",
                                        "Target",
                                        "Start Export"};
  struct Case {
    Container container;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {Container::Mp4,
       {"MP4", "Quality", "23", "Speed", "faster (recommended)",
        "Plays everywhere. The default for anything going online", "H.264 (CRF 23, faster)", "AAC 192k"}},
      {Container::Mov,
       {"QuickTime (MOV)", "Codec", "Apple ProRes 422",
        "10-bit intra-frame master for grading or handing to another NLE"}},
      {Container::Gif, {"GIF", "15 fps (recommended)", "Palette", "Adaptive (best)", "Loop", "Repeat forever"}},
  };
  // The widths of the screen the program starts maximised on in the tests and of a
  // smaller one; tall enough that the pane shows all of itself without scrolling.
  for (const ImVec2 screen : {ImVec2(1920.0f, 2400.0f), ImVec2(1440.0f, 2400.0f)}) {
    for (const Case& c : cases) {
      core::Project p = app().project();
      // The target carries over from case to case. On the second screen MP4 therefore starts from
      // the GIF target of the first, and still has to show quality 23 and the recommended speed.
      p.settings.export_target = encode::with_container(p.settings.export_target, c.container);
      if (c.container == Container::Mov)
        p.settings.export_target = encode::with_codec(p.settings.export_target, core::ExportCodec::ProRes422);
      app().edit.history = core::UndoHistory::create(std::move(p));
      DockedPane pane(app(), screen);
      SCOPED_TRACE(::testing::Message() << "screen " << screen.x << ", pane " << pane.viewport.width() << " wide");
      // The fractions give the pane about a fifteenth of the screen.
      EXPECT_LT(pane.viewport.width(), 130.0f);
      const DrawnText drawn = drawn_text(pane.harness.draw_data(), pane.viewport);
      for (const std::vector<std::string>* texts : {&always, &c.texts})
        for (const std::string& t : *texts) EXPECT_TRUE(drawn.has(t)) << "\"" << t << "\" is not drawn whole";
      // The first cut glyph is named only when the check fails, that is when the list has one;
      // GoogleTest does not evaluate the streamed part otherwise.
      EXPECT_TRUE(drawn.cut.empty()) << drawn.cut.size() << " glyphs cut, the first " << drawn.cut.front();
      // Every item of the pane stays inside it.
      for (const ItemRecord& r : pane.harness.items().items()) {
        // The harness records the items of the whole dock. Those that begin left of, right of or
        // above the pane are not its own and are passed over.
        if (r.min.x < pane.viewport.min.x || r.min.x >= pane.viewport.max.x || r.min.y < pane.viewport.min.y) continue;
        EXPECT_LE(r.max.x, pane.viewport.max.x + 0.5f) << r.label;
      }
    }
  }
}

TEST_F(ExportPane, StartExportWithoutClipsSaysSoAndOpensNoDialog) {
  core::Project p = app().project();
  // Without tracks the sequence has no clips, the one condition this test changes from the
  // fixture's project.
  p.sequences.at(0).tracks.clear();
  app().edit.history = core::UndoHistory::create(std::move(p));
  ExportPaneUi pane(app());
  pane.harness.click("Start Export");
  EXPECT_EQ(app().edit.status_line, "Nothing to export");
  EXPECT_FALSE(app().jobs.export_job);
}

struct JobRow {
  testing::Harness harness{{.display = {900.0f, 40.0f}}};
  explicit JobRow(Editor& app) {
    harness.set_ui([&app] { show_job_progress(app.edit, app.view, app.jobs); });
    harness.frames(2);
  }
  bool shows(std::string_view text) const { return testing::has_text(harness.draw_data(), text); }
};

TEST_F(ExportPane, JobRowShowsTheExportBarEstimateAndCancel) {
  struct Case {
    std::uint64_t done, total;
    std::chrono::seconds elapsed;
    const char* bar;
    const char* eta;  // null: none shown
  };
  // 8 of 100 in 4 s is 2 a second, so the remaining 92 take 46 s. At 7 of 100 the same sum would
  // be possible, but no estimate is shown yet. With 0 of 0 there is no fraction to divide out, and
  // the bar still has to show its counts.
  const Case cases[] = {{8, 100, std::chrono::seconds(4), "8/100", "ETA46s"},
                        {7, 100, std::chrono::seconds(4), "7/100", nullptr},
                        {0, 0, std::chrono::seconds(0), "0/0", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    // Builds a new job for each case, so the cancel request made at the end of one case is gone
    // when the next begins.
    app().jobs.export_job.emplace();
    app().jobs.export_job->export_progress = std::make_shared<encode::ExportProgressSlot>();
    app().jobs.export_job->export_progress->publish({c.done, c.total, c.elapsed});
    JobRow row(app());
    EXPECT_TRUE(row.shows("Ready"));
    EXPECT_TRUE(row.shows(c.bar));
    EXPECT_NE(row.harness.items().find(c.bar), nullptr);
    EXPECT_EQ(row.shows("ETA"), c.eta != nullptr);
    if (c.eta) {
      EXPECT_TRUE(row.shows(c.eta));
    }
    EXPECT_FALSE(app().jobs.export_job->cancel.cancelled());
    row.harness.click("Cancel");
    // The button only raises the request. The job itself stays in place, which is why it can still
    // be asked here.
    EXPECT_TRUE(app().jobs.export_job->cancel.cancelled());
  }
}

TEST_F(ExportPane, JobRowShowsTheProxyBarAndOtherwiseOnlyTheStatus) {
  {
    JobRow row(app());
    EXPECT_TRUE(row.shows("Ready"));
    EXPECT_EQ(row.harness.items().find("Cancel"), nullptr);
    EXPECT_FALSE(row.shows("Buildingproxy"));
  }
  {
    // A drop hint replaces the status while files hover over the window.
    app().view.files_hovering = true;
    app().view.drop_hint = "Drop to add to the timeline";
    JobRow row(app());
    EXPECT_TRUE(row.shows("Droptoaddtothetimeline"));
    EXPECT_FALSE(row.shows("Ready"));
    // The fixture's setup does not touch these two view fields and the editor is shared, so they
    // are put back here; otherwise the hint would hide the status in later rows.
    app().view.files_hovering = false;
    app().view.drop_hint.reset();
  }
  ProxyJob job;
  job.placement_duration = Time::create(10, 1);
  // 4.04 s of a 10 s placement is 0.404, the same as the reported fraction, and the bar shows it
  // as a whole 40%. The report goes in before the job is moved into the list.
  job.progress->update(encode::ProxyReport{.out_time = Time::create(404, 100), .fraction = 0.404f, .speed = 1.0f});
  app().jobs.proxies.emplace("a", std::move(job));
  EXPECT_FLOAT_EQ(proxy_job_fraction(app().jobs.proxies.begin()->second), 0.404f);
  JobRow row(app());
  EXPECT_TRUE(row.shows("Buildingproxy40%"));
  const ItemRecord* bar = row.harness.items().find("Building proxy 40%");
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(bar->hover_text.find("Editing, playback at 1x and export are unaffected."), std::string::npos);
  EXPECT_EQ(proxy_bar_text(1.0f), "Building proxy 100%");
  app().jobs.proxies.clear();
}

}  // namespace
}  // namespace quarn::ui
