// The editor's caption pages follow the document: every committed edit rebuilds them
// from the held transcripts, and a sequence index out of range empties them.
#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {
using core::Time;

class CaptionRefresh : public quarn::ui::testing::EditorSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::MediaItem item;
    item.id = "m1";
    item.duration = Time{60, 1};
    p.media_bin.insert(item);
    core::Sequence& seq = p.sequences.at(0);
    core::append_lane(seq);
    seq.captions.enabled = true;
    seq.tracks[1].clips =
        core::CowVec<core::Clip>({core::Clip::create("a", "m1", Time::ZERO, Time{10, 1}, Time{5, 1})});
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().media.transcript_by_source["m1"] =
        core::Transcript{"en", "tiny", {core::Word{"Hello.", core::TimeRange{Time{1, 1}, Time{1, 2}}}}};
  }
  static Editor& app() { return *app_; }
};

TEST_F(CaptionRefresh, EditsRebuildThePagesFromTheTranscripts) {
  refresh_caption_pages(app().edit, app().media, app().captions);
  const core::CaptionPageSet& pages = app().captions.pages;
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_TRUE(pages.enabled);
  EXPECT_EQ(pages.pages[0].range.start, (Time{6, 1}));
  EXPECT_EQ(pages.pages[0].words.at(0).text, "Hello.");

  // A correction is an edit like any other: the next pages show it, and one that
  // matches nothing is listed.
  core::commit_edit(app().edit, [] {
    core::Project next = app().project();
    auto& edits = const_cast<core::MediaItem*>(next.media_bin.get("m1"))->transcript_edits;
    core::record_transcript_edit(edits, core::transcript_edit_from_correction(Time{1, 1}, "Hi."));
    core::record_transcript_edit(edits, core::TranscriptEdit{core::TranscriptEdit::Drop{Time{9, 1}}});
    return next;
  }());
  ASSERT_EQ(app().captions.pages.pages.size(), 1u);
  EXPECT_EQ(app().captions.pages.pages[0].words.at(0).text, "Hi.");
  EXPECT_EQ(app().captions.pages.unmatched_edits.size(), 1u);

  app().edit.active_sequence = 3;
  refresh_caption_pages(app().edit, app().media, app().captions);
  EXPECT_EQ(app().captions.pages, core::CaptionPageSet::create());
}

}  // namespace
}  // namespace quarn::ui
