// The Effects pane and the chain editor on the editor model (no GL context) through
// the headless harness: what is shown for a selection, ids of added effects, the one
// undo step of each action and of a whole drag, unknown kinds and values, keyframe
// buttons of clip chains, and the track and master chain bodies.
#include "quarn/ui/panes/effects/effects_pane.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {
using core::Time;

class EffectsPane : public testing::EditorSuite {
 protected:
  // Video track "v1": "v1a" at 10 s (4 s long) with a fade "fade-1", and "v1b" at
  // 20 s; audio track "a1": "a1a" at 10 s, linked to "v1a"; audio track "a2" with a
  // compressor on its chain; the master chain holds the limiter.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    auto clip = [](std::string id, double at) {
      return core::Clip::create(std::move(id), "m1", Time::ZERO, Time::create(4, 1), core::time_from_secs(at));
    };
    core::Track v = core::Track::create("v1", core::TrackKind::Video);
    core::Clip v1a = clip("v1a", 10.0);
    v1a.effects.push_back(*core::new_effect_instance("fade", "fade-1"));
    v1a.link_id = "L";
    v.clips = core::CowVec<core::Clip>({v1a, clip("v1b", 20.0)});
    core::Track a = core::Track::create("a1", core::TrackKind::Audio);
    core::Clip a1a = clip("a1a", 10.0);
    a1a.link_id = "L";
    a.clips = core::CowVec<core::Clip>({a1a});
    core::Track a2 = core::Track::create("a2", core::TrackKind::Audio);
    a2.effects.push_back(*core::new_effect_instance("compressor", "compressor-1"));
    seq.tracks = {v, a, a2};
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.selection.clear();
    app().edit.playhead = Time::create(11, 1);
    app().edit.transport = ShuttleState::Stopped;
    app().view.disarm_request.reset();
    app().edit.status_line.clear();
    resync_audio(app());
  }

  static Editor& app() { return *app_; }
  static std::size_t undo_depth() { return app().edit.history.undo_depth(); }
  static const core::Clip& clip(std::string_view id) {
    for (const core::Track& t : app().project().sequences[0].tracks)
      for (const core::Clip& c : t.clips)
        if (c.id == id) return c;
    throw std::runtime_error("no clip");
  }
  static std::vector<std::string> ids(const std::vector<core::Effect>& chain) {
    std::vector<std::string> out;
    for (const core::Effect& e : chain) out.push_back(e.id);
    return out;
  }
  static void edit(const std::function<void(core::Sequence&)>& f) {
    core::Project next = app().project();
    f(next.sequences[0]);
    core::history_commit(app().edit.history, std::move(next));
  }
};

struct EffectsPaneUi : fixtures::PaneHarness {
  explicit EffectsPaneUi(Editor& app) : PaneHarness({520.0f, 1400.0f}) {
    harness.set_ui([&app] { effects_pane_ui(app); });
    harness.frames(2);
  }
};

TEST_F(EffectsPane, WhatTheSelectionShows) {
  EffectsPaneUi pane(app());
  EXPECT_TRUE(pane.shows("Effects"));
  EXPECT_TRUE(pane.shows("Select a clip to configure effects."));
  EXPECT_EQ(pane.item("+ Blur"), nullptr);

  app().edit.selection = {"gone"};
  pane.harness.frames(1);
  EXPECT_FALSE(pane.shows("Select a clip to configure effects."));
  EXPECT_EQ(pane.item("+ Blur"), nullptr);

  // A linked pair: both sections under their labels, each with its own categories.
  app().edit.selection = {"v1a", "a1a"};
  pane.harness.frames(1);
  EXPECT_TRUE(pane.shows("Video"));
  EXPECT_TRUE(pane.shows("Audio"));
  for (const char* add : {"+ Fade", "+ Drop shadow", "+ Blur", "+ Vignette", "+ EQ", "+ Limiter"})
    EXPECT_NE(pane.item(add), nullptr) << add;
  ASSERT_NE(pane.item("+ Blur"), nullptr);
  EXPECT_EQ(pane.item("+ Blur")->hover_text, "Separable gaussian blur. Keyframe the radius for a blur-in reveal.");
  // The audio clip's chain is empty; the video clip's fade has its rows.
  EXPECT_TRUE(pane.shows("empty"));
  EXPECT_NE(pane.item("fade in (s).slider"), nullptr);

  // The buttons wrap inside the pane's width.
  for (const ItemRecord& r : pane.harness.items().items())
    if (r.label.starts_with("+ ")) EXPECT_LE(r.max.x, 520.0f) << r.label;

  // One video clip alone: no labels.
  app().edit.selection = {"v1b"};
  pane.harness.frames(1);
  EXPECT_FALSE(pane.shows("Video"));
  EXPECT_EQ(pane.item("+ EQ"), nullptr);
}

TEST_F(EffectsPane, AddingGivesEachClipItsOwnId) {
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1a", "v1b", "a1a"};
  pane.harness.frames(1);
  const std::size_t depth = undo_depth();
  pane.harness.click("+ Blur");
  pane.harness.frames(1);
  EXPECT_EQ(ids(clip("v1a").effects), (std::vector<std::string>{"fade-1", "blur-2"}));
  EXPECT_EQ(ids(clip("v1b").effects), (std::vector<std::string>{"blur-1"}));
  EXPECT_TRUE(clip("a1a").effects.empty());
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_EQ(app().edit.status_line, "Added blur");

  // An audio effect reaches the audio clip only.
  pane.harness.click("+ EQ");
  pane.harness.frames(1);
  EXPECT_EQ(ids(clip("a1a").effects), (std::vector<std::string>{"eq-1"}));
  EXPECT_EQ(clip("v1b").effects.size(), 1u);
  EXPECT_EQ(undo_depth(), depth + 2);
  EXPECT_EQ(app().edit.status_line, "Added eq");

  // No selection: a status and no step.
  app().edit.selection.clear();
  add_effect_to_clip(app().edit, "blur");
  EXPECT_EQ(app().edit.status_line, "Select a clip first");
  EXPECT_EQ(undo_depth(), depth + 2);
}

TEST_F(EffectsPane, RemoveThenAddNeverRepeatsAnId) {
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1a"};
  pane.harness.frames(1);
  pane.harness.click("+ Blur");
  pane.harness.frames(1);
  ASSERT_EQ(ids(clip("v1a").effects), (std::vector<std::string>{"fade-1", "blur-2"}));
  const std::size_t depth = undo_depth();
  pane.harness.click("fade-1.remove");
  pane.harness.frames(1);
  EXPECT_EQ(ids(clip("v1a").effects), (std::vector<std::string>{"blur-2"}));
  EXPECT_EQ(undo_depth(), depth + 1);
  pane.harness.click("+ Blur");
  pane.harness.frames(1);
  const auto now = ids(clip("v1a").effects);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_NE(now[0], now[1]);
  EXPECT_EQ(now[1], "blur-3");
}

TEST_F(EffectsPane, EachActionIsOneStep) {
  edit([](core::Sequence& s) {
    auto& chain = s.tracks[0].clips.mut()[0].effects;
    chain.push_back(*core::new_effect_instance("blur", "blur-2"));
  });
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1a"};
  pane.harness.frames(1);

  struct Case {
    const char* item;
    std::vector<std::string> order;
    bool fade_enabled;
  };
  const Case cases[] = {
      {"fade-1.up", {"fade-1", "blur-2"}, true},  // nothing to swap with, still a step
      {"fade-1.down", {"blur-2", "fade-1"}, true},
      {"blur-2.down", {"fade-1", "blur-2"}, true},
      {"fade-1.enabled", {"fade-1", "blur-2"}, false},
      {"blur-2.down", {"fade-1", "blur-2"}, false},  // the last one down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::size_t depth = undo_depth();
    pane.harness.click(c.item);
    pane.harness.frames(1);
    EXPECT_EQ(ids(clip("v1a").effects), c.order);
    EXPECT_EQ(clip("v1a").effects[0].enabled, c.fade_enabled);
    EXPECT_EQ(undo_depth(), depth + 1);
  }
  ASSERT_NE(pane.item("fade-1.up"), nullptr);
  EXPECT_EQ(pane.item("fade-1.up")->hover_text, "Move effect up");
  EXPECT_EQ(pane.item("fade-1.down")->hover_text, "Move effect down");
  EXPECT_EQ(pane.item("fade-1.remove")->hover_text, "Remove effect");
}

TEST_F(EffectsPane, ADragIsOneStepAndUndoRestoresTheValue) {
  edit([](core::Sequence& s) {
    s.tracks[0].clips.mut()[1].effects.push_back(*core::new_effect_instance("blur", "blur-1"));
  });
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1b"};
  pane.harness.frames(1);
  const std::size_t depth = undo_depth();
  const std::uint64_t revision = app().edit.history.revision();
  pane.harness.drag("radius (px).slider", ImVec2(60.0f, 0.0f), 10);
  pane.harness.frames(2);
  const float dragged = clip("v1b").effects[0].param_at("radius", Time::ZERO);
  EXPECT_GT(dragged, 8.0f);
  EXPECT_EQ(undo_depth(), depth + 1);
  // The later frames wrote the live document, each raising the revision.
  EXPECT_GT(app().edit.history.revision(), revision + 2);
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(clip("v1b").effects[0].param_at("radius", Time::ZERO), 8.0f);

  // The reset is a step of its own.
  pane.harness.frames(1);
  pane.harness.drag("radius (px).slider", ImVec2(30.0f, 0.0f), 4);
  pane.harness.frames(1);
  pane.harness.click("radius (px).reset");
  pane.harness.frames(1);
  EXPECT_EQ(clip("v1b").effects[0].param_at("radius", Time::ZERO), 8.0f);
  EXPECT_EQ(undo_depth(), depth + 2);
}

TEST_F(EffectsPane, UnknownKindsAndValues) {
  edit([](core::Sequence& s) {
    core::Effect odd;
    odd.id = "warp-1";
    odd.kind = "warp";
    core::Effect blur = *core::new_effect_instance("blur", "blur-2");
    blur.params.insert_or_assign("radius",
                                 core::Animatable<core::EffectValue>::constant(core::EffectValue::make_bool(true)));
    s.tracks[0].clips.mut()[1].effects = {odd, blur};
  });
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1b"};
  pane.harness.frames(1);
  // Shown by its kind, without rows, and still movable.
  EXPECT_TRUE(pane.shows("warp"));
  EXPECT_NE(pane.item("warp-1.remove"), nullptr);
  EXPECT_TRUE(pane.shows("8.00"));  // the radius that is not a number reads as the default
  pane.harness.click("warp-1.down");
  pane.harness.frames(1);
  EXPECT_EQ(ids(clip("v1b").effects), (std::vector<std::string>{"blur-2", "warp-1"}));
}

TEST_F(EffectsPane, KeyframeButtonsOfClipChains) {
  using K = core::Keyframe<core::EffectValue>;
  auto f = [](float v) { return core::EffectValue::make_float(v); };
  edit([&](core::Sequence& s) {
    core::Effect blur = *core::new_effect_instance("blur", "blur-1");
    blur.params["radius"] = core::Animatable<core::EffectValue>::keyframed(
        {K{Time::create(1, 2), f(2.0f)}, K{Time::create(3, 2), f(6.0f)}, K{Time::create(3, 1), f(10.0f)}});
    s.tracks[0].clips.mut()[1].effects = {blur};
  });
  EffectsPaneUi pane(app());
  app().edit.selection = {"v1b"};
  // The playhead on the first keyframe: next goes to the second, previous finds none.
  app().edit.playhead = Time::create(41, 2);
  pane.harness.frames(1);
  ASSERT_NE(pane.item("radius (px).next"), nullptr);
  const std::size_t depth = undo_depth();
  pane.harness.click("radius (px).previous");
  pane.harness.frames(1);
  EXPECT_EQ(app().edit.playhead, Time::create(41, 2));
  pane.harness.click("radius (px).next");
  pane.harness.frames(1);
  EXPECT_EQ(app().edit.playhead, Time::create(43, 2));
  EXPECT_EQ(undo_depth(), depth);

  // Three keyframes: stopping asks first, with the count.
  pane.harness.click("radius (px).animate");
  pane.harness.frames(1);
  ASSERT_TRUE(app().view.disarm_request);
  EXPECT_EQ(app().view.disarm_request->count(), 3u);
  EXPECT_EQ(undo_depth(), depth);

  // Before the clip, an edit writes the keyframe at local time 0.
  app().view.disarm_request.reset();
  app().edit.playhead = Time::create(5, 1);
  pane.harness.frames(1);
  pane.harness.click("radius (px).key");
  pane.harness.frames(1);
  const auto* keys = clip("v1b").effects[0].params.at("radius").keyframes();
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->size(), 4u);
  EXPECT_EQ(keys->front().time, Time::ZERO);
  EXPECT_EQ(undo_depth(), depth + 1);
}

TEST_F(EffectsPane, TrackAndMasterChains) {
  ui::testing::Harness harness{{.display = {520.0f, 1400.0f}}};
  harness.set_ui([] {
    const core::Sequence& seq = app().project().sequences[0];
    ImGui::PushID("track");
    add_effect_to_track_chain(app(), seq.tracks[2]);
    ImGui::PopID();
    ImGui::PushID("master");
    add_effect_to_master_chain(app(), seq.master_effects);
    ImGui::PopID();
  });
  harness.frames(2);
  // Edited at 0, with no keyframe buttons.
  EXPECT_EQ(harness.items().find("threshold (dB).animate"), nullptr);
  EXPECT_TRUE(ui::testing::has_text(
      harness.draw_data(),
      "New sequences carry the true-peak limiter here, so a normalized mix cannot clip on export."));
  const std::size_t depth = undo_depth();
  harness.click("+ Compressor");  // the first is the track section's
  harness.frames(1);
  const core::Sequence& seq = app().project().sequences[0];
  EXPECT_EQ(ids(seq.tracks[2].effects), (std::vector<std::string>{"compressor-1", "compressor-2"}));
  EXPECT_EQ(app().edit.status_line, "Added to the track chain");
  EXPECT_EQ(undo_depth(), depth + 1);

  // The master chain's own body, drawn alone.
  ui::testing::Harness master{{.display = {520.0f, 900.0f}}};
  master.set_ui([] { add_effect_to_master_chain(app(), app().project().sequences[0].master_effects); });
  master.frames(2);
  const auto before = ids(app().project().sequences[0].master_effects);
  master.click("+ Gate");
  master.frames(1);
  auto after = ids(app().project().sequences[0].master_effects);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), fmt::format("gate-{}", after.size()));
  EXPECT_EQ(app().edit.status_line, "Added to the master chain");
  EXPECT_EQ(undo_depth(), depth + 2);
  EXPECT_EQ(master.items().find("ceiling (dBTP).animate"), nullptr);
}

}  // namespace
}  // namespace quarn::ui
