// The Captions pane on the editor model through the headless harness: the order in
// which the transcript's frame outputs reach the application, corrections as stored
// edits, the one undo step of each document change, the Generate section's texts,
// ticks and buttons and the cache files it reads (once each, again when changed), the
// words' looks and correction field, and the transcript rows laid out from their cache
// exactly as when every row is laid out.
#include "quarn/ui/panes/captions/captions_pane.hpp"

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transcription.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {
using core::Time;

core::Word word(std::string text, double start, double length, float confidence = 0.9f) {
  return core::Word{std::move(text), core::TimeRange{core::time_from_secs(start), core::time_from_secs(length)},
                    confidence};
}

class CaptionsPane : public testing::EditorSuite {
 protected:
  // Media "m1" (600 s of sound from a file) played from 0 s on audio track "a1" by
  // a 20-second clip; its transcript: "alpha" 1..1.5 s (0.55 sure), "bravo" 2..2.5 s
  // (0.6), "charlie." 3..3.5 s.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    p.media_bin.insert(media("m1"));
    core::Sequence& seq = p.sequences.at(0);
    core::append_lane(seq);
    seq.tracks[1].clips =
        core::CowVec<core::Clip>({core::Clip::create("a", "m1", Time::ZERO, Time{20, 1}, Time::ZERO)});
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().media.transcript_by_source.clear();
    app().media.transcript_by_source["m1"] = core::Transcript{
        "en", "tiny", {word("alpha", 1, 0.5, 0.55f), word("bravo", 2, 0.5, 0.6f), word("charlie.", 3, 0.5)}};
    app().media.transcription_progress.clear();
    app().panes.captions.word_edit.reset();
    app().panes.captions.bake_confirm_open = false;
    app().panes.captions.transcribe_selection.clear();
    app().panes.captions.transcribe_selection_seeded = false;
    app().edit.playhead = Time::ZERO;
    app().edit.status_line.clear();
    resync_audio(app());
  }

  static core::MediaItem media(std::string id) {
    core::MediaItem item;
    item.id = std::move(id);
    item.file_path = "/nonexistent/" + item.id + ".wav";
    item.duration = Time{600, 1};
    item.has_audio = true;
    return item;
  }
  static Editor& app() { return *app_; }
  static std::size_t undo_depth() { return app().edit.history.undo_depth(); }
  static const std::vector<core::TranscriptEdit>& edits() {
    return app().project().media_bin.get("m1")->transcript_edits;
  }
  static CaptionWordEdit edit_of(double at, std::string text) {
    return CaptionWordEdit{"m1", core::time_from_secs(at), std::move(text)};
  }
};

// In a scroll area as the dock draws it; `at_end` scrolls it to the bake row below
// the transcript list.
struct CaptionsPaneUi : fixtures::PaneHarness {
  explicit CaptionsPaneUi(Editor& app, bool at_end = false) : PaneHarness({420.0f, 900.0f}) {
    harness.set_ui([&app, at_end] {
      ImGui::BeginChild("tab", ImGui::GetContentRegionAvail());
      if (at_end) ImGui::SetScrollY(ImGui::GetScrollMaxY());
      captions_tab_ui(app);
      ImGui::EndChild();
    });
    harness.frames(2);
  }
};

TEST_F(CaptionsPane, FrameOutputsReachTheAppInOrder) {
  const std::size_t depth = undo_depth();
  // The field's text goes to the correction it was drawn for.
  CaptionFrameOutputs typed;
  typed.snapshot = edit_of(1, "alpha");
  typed.new_text = "alp";
  apply_caption_frame_outputs(app(), typed);
  EXPECT_EQ(app().panes.captions.word_edit, edit_of(1, "alp"));

  // A double click elsewhere replaces it, after the text, and commits nothing.
  CaptionFrameOutputs begun = typed;
  begun.begin = edit_of(2, "bravo");
  apply_caption_frame_outputs(app(), begun);
  EXPECT_EQ(app().panes.captions.word_edit, edit_of(2, "bravo"));
  EXPECT_EQ(undo_depth(), depth);

  // Commit takes the text written on the same frame; commit wins over cancel.
  CaptionFrameOutputs entered;
  entered.snapshot = edit_of(2, "bravo");
  entered.new_text = "Bravo!";
  entered.commit = entered.cancel = true;
  apply_caption_frame_outputs(app(), entered);
  EXPECT_FALSE(app().panes.captions.word_edit.has_value());
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_EQ(app().edit.status_line, "Corrected transcript");
  EXPECT_EQ(app().captions.pages.pages.at(0).words.at(1).text, "Bravo!");

  // Cancel drops the correction and changes nothing else.
  app().panes.captions.word_edit = edit_of(3, "x");
  CaptionFrameOutputs escaped;
  escaped.cancel = true;
  apply_caption_frame_outputs(app(), escaped);
  EXPECT_FALSE(app().panes.captions.word_edit.has_value());
  EXPECT_EQ(undo_depth(), depth + 1);

  // A seek lands within [0, duration] and leaves a correction open.
  app().panes.captions.word_edit = edit_of(3, "x");
  for (const auto& [to, want] : {std::pair{Time{-3, 1}, Time::ZERO}, std::pair{Time{7, 2}, Time{7, 2}},
                                 std::pair{Time{999, 1}, app().edit.sequence_end}}) {
    CaptionFrameOutputs clicked;
    clicked.seek = to;
    apply_caption_frame_outputs(app(), clicked);
    EXPECT_EQ(app().edit.playhead, want);
  }
  EXPECT_EQ(app().panes.captions.word_edit, edit_of(3, "x"));
}

TEST_F(CaptionsPane, CorrectionsAreStoredOneEditPerWord) {
  const Time at = core::time_from_secs(1);
  struct Case {
    std::string typed;
    core::TranscriptEdit want;
  };
  for (const Case& c :
       {Case{" hello ", {core::TranscriptEdit::Reword{at, "hello"}}}, Case{" \t ", {core::TranscriptEdit::Drop{at}}},
        Case{"alpha", {core::TranscriptEdit::Reword{at, "alpha"}}}}) {
    app().panes.captions.word_edit = edit_of(1, c.typed);
    correct_transcript_word(app().edit, app().panes.captions);
    // The same word corrected again replaces its edit.
    ASSERT_EQ(edits().size(), 1u) << c.typed;
    EXPECT_EQ(edits()[0], c.want) << c.typed;
  }
  // An edit keyed by another representation of the same instant is another word's.
  app().panes.captions.word_edit = CaptionWordEdit{"m1", Time{2, 2}, "x"};
  correct_transcript_word(app().edit, app().panes.captions);
  EXPECT_EQ(edits().size(), 2u);

  // Nothing in progress: nothing happens.
  const std::size_t depth = undo_depth();
  correct_transcript_word(app().edit, app().panes.captions);
  EXPECT_EQ(undo_depth(), depth);
}

TEST_F(CaptionsPane, ShowCaptionsAndBakeAreOneUndoStepEach) {
  CaptionsPaneUi pane(app());
  const core::Project start = app().project();
  const std::size_t depth = undo_depth();
  pane.harness.click("Show captions");
  pane.harness.frames(1);
  EXPECT_TRUE(app().active_sequence()->captions.enabled);
  EXPECT_TRUE(app().captions.pages.enabled);
  pane.harness.click("Show captions");
  pane.harness.frames(1);
  EXPECT_EQ(undo_depth(), depth + 2);
  ASSERT_TRUE(undo(app().edit));
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(app().project(), start);

  // The confirmation opens on the frame of the click.
  CaptionsPaneUi end(app(), true);
  end.harness.click("Bake to titles\u2026");
  EXPECT_TRUE(app().panes.captions.bake_confirm_open);
  EXPECT_NE(end.item("Bake"), nullptr);
  bake_captions(app().edit, app().captions, app().panes.captions);
  EXPECT_FALSE(app().panes.captions.bake_confirm_open);
  EXPECT_EQ(app().edit.status_line, "Baked 1 caption to a title");
  EXPECT_EQ(undo_depth(), depth + 1);

  // Nothing left to bake still switches the captions off in one step.
  app().media.transcript_by_source.clear();
  set_captions_shown(app().edit, true);
  const std::size_t before = undo_depth();
  bake_captions(app().edit, app().captions, app().panes.captions);
  EXPECT_EQ(undo_depth(), before + 1);
  EXPECT_FALSE(app().active_sequence()->captions.enabled);
  EXPECT_EQ(app().edit.status_line, "Nothing to bake");
  end.harness.frames(1);
  EXPECT_TRUE(end.shows("No captions yet. Generate a transcript above."));
  EXPECT_EQ(end.item("Bake to titles\u2026"), nullptr);
}

TEST_F(CaptionsPane, UnmatchedCorrectionsAreCounted) {
  core::Project next = app().project();
  auto& list = next.media_bin.items.at("m1").transcript_edits;
  for (int s : {40, 41, 42})
    core::record_transcript_edit(list, core::TranscriptEdit{core::TranscriptEdit::Drop{Time{s, 1}}});
  core::commit_edit(app().edit, std::move(next));
  CaptionsPaneUi pane(app());
  EXPECT_NE(pane.item("3 correction(s) no longer match a word and are being ignored."), nullptr);
}

TEST_F(CaptionsPane, GenerateSectionEstimatesTicksAndButtons) {
  struct Estimate {
    std::int64_t seconds;
    const char* want;
    float speed = 2.2f;
  };
  for (const Estimate& e : {Estimate{600, "~5 min"}, Estimate{30, "~14 s"}, Estimate{1, "~1 s"}, Estimate{197, "~90 s"},
                            Estimate{200, "~2 min"}, Estimate{180, "~2 min", 2.0f}})
    EXPECT_EQ(transcription_estimate_text(Time{e.seconds, 1}, e.speed), e.want) << e.seconds << " at " << e.speed;
  EXPECT_EQ(transcription_started_text(0), "Nothing to transcribe");
  EXPECT_EQ(transcription_started_text(1), "Transcribing 1 source\u2026");
  EXPECT_EQ(transcription_started_text(2), "Transcribing 2 sources\u2026");

  // With the model installed the generate row shows.
  const std::filesystem::path models = transcribe::speech_models_dir();
  std::filesystem::create_directories(models);
  const auto* spec = transcribe::find_speech_model(transcribe::resolve_caption_model());
  ASSERT_NE(spec, nullptr);
  std::ofstream(transcribe::speech_model_path(models, *spec)) << "model";

  CaptionsPaneUi pane(app());
  EXPECT_EQ(app().panes.captions.transcribe_selection, (std::set<std::string>{"m1"}));
  ASSERT_NE(pane.item("m1"), nullptr);
  EXPECT_EQ(pane.item("m1")->hover_text, "Already transcribed \u2014 tick to transcribe it again");
  ASSERT_NE(pane.item("Generate captions"), nullptr);
  EXPECT_TRUE(pane.item("Generate captions")->enabled);
  EXPECT_FALSE(pane.item("Cancel")->enabled);

  // A source added later starts unticked; unticking the first disables Generate.
  core::Project next = app().project();
  next.media_bin.insert(media("m2"));
  core::Track extra = core::Track::create("a2", core::TrackKind::Audio);
  extra.clips = core::CowVec<core::Clip>({core::Clip::create("b", "m2", Time::ZERO, Time{30, 1}, Time::ZERO)});
  next.sequences[0].tracks.push_back(extra);
  core::commit_edit(app().edit, std::move(next));
  pane.harness.frames(1);
  ASSERT_NE(pane.item("m2"), nullptr);
  EXPECT_EQ(pane.item("m2")->hover_text, "Transcribe this source");
  EXPECT_EQ(app().panes.captions.transcribe_selection, (std::set<std::string>{"m1"}));
  // The estimate is of the whole media item; a transcribed one is done.
  EXPECT_TRUE(pane.shows("done"));
  EXPECT_TRUE(pane.shows(transcription_estimate_text(Time{600, 1}, spec->speed)));
  pane.harness.click("m1");
  pane.harness.frames(1);
  EXPECT_TRUE(app().panes.captions.transcribe_selection.empty());
  EXPECT_FALSE(pane.item("Generate captions")->enabled);

  // While a job runs Generate is off and Cancel on.
  pane.harness.click("m2");
  app().media.transcription_progress["m2"] = 0.25f;
  pane.harness.frames(1);
  EXPECT_FALSE(pane.item("Generate captions")->enabled);
  EXPECT_TRUE(pane.item("Cancel")->enabled);
  std::filesystem::remove(transcribe::speech_model_path(models, *spec));
}

TEST_F(CaptionsPane, WordLooksFollowConfidenceAndPlayhead) {
  const core::CaptionWord w{"x", "m1", core::TimeRange{Time{2, 1}, Time{1, 2}}, Time{2, 1}, 0.55f};
  struct Case {
    float confidence;
    Time playhead;
    bool unsure, strong;
  };
  for (const Case& c : {Case{0.55f, Time{1, 1}, true, false}, Case{0.6f, Time{1, 1}, false, false},
                        Case{0.9f, Time{2, 1}, false, true}, Case{0.9f, Time{249, 100}, false, true},
                        Case{0.9f, Time{5, 2}, false, false}, Case{0.3f, Time{2, 1}, true, true}}) {
    core::CaptionWord v = w;
    v.confidence = c.confidence;
    const TranscriptWordLook look = transcript_word_look(v, c.playhead);
    EXPECT_EQ(look.unsure, c.unsure) << c.confidence;
    EXPECT_EQ(look.strong, c.strong) << c.playhead.as_secs_f64();
  }
  EXPECT_EQ(correction_field_width(""), 90.0f);
  EXPECT_EQ(correction_field_width("h\u00e9llo wonderful"), 9.0f * 15 + 24);
  EXPECT_EQ(correction_field_width(std::string(40, 'a')), 260.0f);

  CaptionsPaneUi pane(app());
  ASSERT_NE(pane.item("alpha"), nullptr);
  EXPECT_EQ(pane.item("alpha")->hover_text, "55% confident \u2014 double-click to correct");
  EXPECT_EQ(pane.item("bravo")->hover_text, "Double-click to correct");
}

TEST_F(CaptionsPane, DoubleClickCorrectsAWordAndEscapeDiscards) {
  CaptionsPaneUi pane(app());
  const std::size_t depth = undo_depth();
  pane.harness.double_click("charlie.");
  pane.harness.frames(2);
  ASSERT_EQ(app().panes.captions.word_edit, edit_of(3, "charlie."));
  const ItemRecord* field = pane.item("caption_word.0.2");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ImGui::GetActiveID(), field->id);
  EXPECT_NEAR(field->max.x - field->min.x, 9.0f * 8 + 24, 0.5f);
  pane.harness.type("Charlie!");
  pane.harness.press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(app().edit.status_line, "Corrected transcript");
  EXPECT_EQ(undo_depth(), depth + 1);
  ASSERT_EQ(edits().size(), 1u);
  EXPECT_EQ(edits()[0], (core::TranscriptEdit{core::TranscriptEdit::Reword{core::time_from_secs(3), "Charlie!"}}));
  pane.harness.frames(1);
  EXPECT_NE(pane.item("Charlie!"), nullptr);

  pane.harness.double_click("bravo");
  pane.harness.frames(2);
  pane.harness.type("zz");
  pane.harness.press(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(app().panes.captions.word_edit.has_value());
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_NE(pane.item("bravo"), nullptr);
}

// Counts the opens of watched files as the kernel reports them, so a test sees every
// read of a file whoever makes it, and a stat is no read.
class FileOpens {
 public:
  FileOpens() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~FileOpens() { ::close(fd_); }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  void watch(const std::filesystem::path& file) {
    const int wd = ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    ASSERT_GE(wd, 0) << file;
    files_[wd] = file.filename().string();
  }
  // The opens since the last call, by file name.
  std::map<std::string, int> take() {
    std::map<std::string, int> opens;
    for (const auto& [wd, name] : files_) opens[name] = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0 && files_.contains(event->wd)) ++opens[files_.at(event->wd)];
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
  std::map<int, std::string> files_;
};

// Captions off and the Generate section open over two sources whose transcripts are
// only in the cache: the pane draws every frame, the files are read once each.
TEST_F(CaptionsPane, GenerateSectionReadsEachCachedTranscriptOnce) {
  const std::filesystem::path folder = ui::testing::fresh_test_folder("captions-cache-reads");
  std::filesystem::create_directories(folder);
  core::Project next = app().project();
  ASSERT_FALSE(next.sequences[0].captions.enabled);
  std::map<std::string, std::filesystem::path> caches;
  for (const char* id : {"s1", "s2"}) {
    const std::filesystem::path file = folder / (std::string(id) + ".wav");
    ASSERT_TRUE(test::make_media({"-f", "lavfi", "-i", "sine=f=440:d=2", "-ar", "48000", file.string()}));
    core::MediaItem item = media(id);
    item.file_path = file.string();
    next.media_bin.insert(std::move(item));
    next.sequences[0].tracks[1].clips.mut().push_back(
        core::Clip::create(std::string("c-") + id, id, Time::ZERO, Time{2, 1}, Time{id[1] == '1' ? 30 : 40, 1}));
    const auto path = transcript_cache_path(file, transcribe::resolve_caption_model(), "en");
    ASSERT_TRUE(path.has_value());
    std::filesystem::create_directories(path->parent_path());
    const auto bytes =
        ingest::transcript_to_json_bytes(core::Transcript{"en", "tiny", {word(std::string("said-") + id, 0.5, 0.5)}});
    ASSERT_TRUE(bytes.has_value());
    std::ofstream(*path, std::ios::binary) << *bytes;
    caches[id] = *path;
  }
  core::commit_edit(app().edit, std::move(next));
  FileOpens opens;
  for (const auto& [id, path] : caches) opens.watch(path);
  const std::string s1 = caches["s1"].filename().string(), s2 = caches["s2"].filename().string();

  CaptionsPaneUi pane(app());
  pane.harness.frames(98);
  for (const char* id : {"s1", "s2"}) {
    ASSERT_NE(pane.item(id), nullptr) << id;
    EXPECT_EQ(pane.item(id)->hover_text, "Already transcribed \u2014 tick to transcribe it again") << id;
  }
  EXPECT_EQ(opens.take(), (std::map<std::string, int>{{s1, 1}, {s2, 1}})) << "over 100 frames";

  // A rewritten file is read once more; a removed one is no longer transcribed.
  const auto longer = ingest::transcript_to_json_bytes(
      core::Transcript{"en", "tiny", {word("said", 0.5, 0.25), word("again", 0.75, 0.25)}});
  ASSERT_TRUE(longer.has_value());
  std::ofstream(caches["s2"], std::ios::binary | std::ios::trunc) << *longer;
  opens.take();  // the rewrite's own open
  pane.harness.frames(20);
  EXPECT_EQ(opens.take(), (std::map<std::string, int>{{s1, 0}, {s2, 1}}));
  std::filesystem::remove(caches["s2"]);
  pane.harness.frames(1);
  EXPECT_EQ(pane.item("s2")->hover_text, "Transcribe this source");
  EXPECT_EQ(pane.item("s1")->hover_text, "Already transcribed \u2014 tick to transcribe it again");
}

// Many pages in a short list, scrolled into the middle: the rows drawn from the cache
// are those of laying out every row, at the same places.
TEST_F(CaptionsPane, CachedRowsMatchLayingOutEveryRow) {
  std::vector<core::Word> words;
  for (int k = 0; k < 600; ++k) words.push_back(word(fmt::format("{}{}", k % 7 == 6 ? "end." : "w", k), 0.5 * k, 0.4));
  app().media.transcript_by_source["m1"] = core::Transcript{"en", "tiny", std::move(words)};
  core::Project next = app().project();
  next.sequences[0].tracks[1].clips =
      core::CowVec<core::Clip>({core::Clip::create("a", "m1", Time::ZERO, Time{300, 1}, Time::ZERO)});
  core::commit_edit(app().edit, std::move(next));
  ASSERT_GT(app().captions.pages.pages.size(), 100u);

  auto draw = [&](bool all, float scroll, std::optional<CaptionWordEdit> edit) {
    ui::testing::Harness h({.display = {300.0f, 400.0f}});
    std::vector<ItemRecord> seen;
    h.set_ui([&] {
      ImGui::BeginChild("list", ImVec2(0.0f, 300.0f));
      ImGui::SetScrollY(scroll);
      CaptionFrameOutputs outputs;
      outputs.snapshot = edit;
      transcript_rows_ui(app().panes.captions, app().captions, app().edit.playhead, outputs, all);
      const float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowHeight();
      ImGui::EndChild();
      seen.clear();
      for (const ItemRecord& r : item_log().items())
        if (r.label.starts_with("w") || r.label.starts_with("end") || r.label.starts_with("caption_word"))
          if (r.max.y >= top && r.min.y <= bottom) seen.push_back(r);
    });
    h.frames(3);
    return seen;
  };
  for (const std::optional<CaptionWordEdit>& edit :
       {std::optional<CaptionWordEdit>{}, std::optional{edit_of(100, "a much longer correction")}}) {
    const std::vector<ItemRecord> cached = draw(false, 2400.0f, edit), every = draw(true, 2400.0f, edit);
    ASSERT_FALSE(cached.empty());
    ASSERT_EQ(cached.size(), every.size());
    for (std::size_t k = 0; k < cached.size(); ++k) {
      EXPECT_EQ(cached[k].label, every[k].label);
      EXPECT_EQ(cached[k].min.x, every[k].min.x) << cached[k].label;
      EXPECT_EQ(cached[k].min.y, every[k].min.y) << cached[k].label;
    }
  }
}

}  // namespace
}  // namespace quarn::ui
