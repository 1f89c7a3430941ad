// Keyframe editing on the editor model: the state beside a property, the playhead
// jumps with the audio output in step, the three clip-property edits over a mixed
// selection, stopping with and without the confirmation, the effect-parameter
// edits (with a keyframe stored at an unreduced time) and the shortcut text of the
// tooltips.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/core/input/shortcuts.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/panes/keyframes/effect_params.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"
#include "support/logging_output.hpp"

namespace quarn::ui {
namespace {

using core::Time;
using TransformKey = core::Keyframe<core::Transform>;

// An identity transform that differs only in opacity, so each keyframe in these tests can be told
// from the others by one number.
core::Transform at_opacity(float o) {
  core::Transform t = core::Transform::identity();
  t.opacity = o;
  return t;
}

// Takes pairs of clip time and opacity and keeps them in the order given, so callers list them by
// rising time. Interpolation is linear, which lets a test work out the value between two keyframes
// by hand.
core::Animatable<core::Transform> keyed(std::initializer_list<std::pair<Time, float>> keys) {
  std::vector<TransformKey> list;
  for (const auto& [t, o] : keys) list.push_back(TransformKey{t, at_opacity(o), core::Interpolation::Linear});
  return core::Animatable<core::Transform>::keyframed(std::move(list));
}

// The tests share one static app_, so whatever a test leaves behind would reach the next. SetUp
// therefore replaces the project and resets the selection, the confirmation request, the audio
// output and the transport. It leaves the playhead alone: a test whose result depends on it must
// set it first.
class KeyframeEditing : public testing::EditorSuite {
 protected:
  // v1 holds "c1" (4 s at 10 s) and "c2" (4 s at 2 s); a1 holds "g1" (4 s at 2 s).
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks app_
    // again before using it.
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    seq.tracks.clear();
    seq.tracks.push_back(core::Track::create("v1", core::TrackKind::Video));
    seq.tracks.push_back(core::Track::create("a1", core::TrackKind::Audio));
    // c2 goes in before c1 so that the track stays in order of start time. Tests address clips by
    // index: (0, 0) is c2, (0, 1) is c1 and (1, 0) is g1.
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c2", "m1", Time::ZERO, Time{4, 1}, Time{2, 1}));
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c1", "m1", Time::ZERO, Time{4, 1}, Time{10, 1}));
    seq.tracks[1].clips.mut().push_back(core::Clip::create("g1", "m1", Time::ZERO, Time{4, 1}, Time{2, 1}));
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.selection.clear();
    app().view.disarm_request.reset();
    app().view.dialogs.disarm_keyframes = false;
    app().audio_output.reset();
    app().edit.transport = ShuttleState::Stopped;
    resync_audio(app());
  }
  void TearDown() override {
    // Drops an output installed by the test, which writes to a log that is a local of the test
    // body and must not be used by a later test.
    if (app_ != nullptr) app().audio_output.reset();
  }

  static Editor& app() { return *app_; }
  // Looks the clip up in the current project on each call. Call it again after an edit or set_clip
  // rather than keeping the reference, since both can put another project in place.
  static const core::Clip& clip(std::size_t track, std::size_t i) {
    return app().project().sequences[0].tracks[track].clips[i];
  }
  static std::size_t depth() { return app().edit.history.undo_depth(); }
  // Changes a copy of the project and starts a new history from it, so the preparation is not an
  // undo step and earlier steps are gone. Read depth() after this call, not before. Selection,
  // playhead and any open confirmation request stay as they are.
  static void set_clip(std::size_t track, std::size_t i, const std::function<void(core::Clip&)>& f) {
    core::Project next = app().project();
    f(next.sequences[0].tracks[track].clips.mut()[i]);
    app().edit.history = core::UndoHistory::create(std::move(next));
    resync_audio(app());
  }
  // Takes the state beside the property from the playhead and the given clip, then passes the
  // action on as a button would. The clip only supplies that state; which clips an edit changes is
  // decided by the selection.
  static void press(KeyframeProperty p, KeyframeNavAction a, const core::Clip& c) {
    const KeyframeNavState s = keyframe_nav_state(app().edit.playhead, c, p);
    handle_keyframe_buttons(app(), p, a, s);
  }
};

TEST_F(KeyframeEditing, LocalTimeIsClampedToTheClip) {
  struct Case {
    Time playhead, expected;
  };
  // c1 starts at 10 s and lasts 4 s.
  const Case cases[] = {{Time{4, 1}, Time::ZERO},
                        {Time::ZERO, Time::ZERO},
                        {Time{21, 2}, Time{1, 2}},
                        {Time{14, 1}, Time{4, 1}},
                        {Time{30, 1}, Time{4, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playhead.as_secs_f64());
    const KeyframeNavState s = keyframe_nav_state(c.playhead, clip(0, 1), KeyframeProperty::Transform);
    EXPECT_EQ(s.t, c.expected);
    EXPECT_EQ(s.clip_start, (Time{10, 1}));
    EXPECT_FALSE(s.keyframed);
  }
  // The add button of a clip not yet reached writes at its clip time 0.
  set_clip(0, 1, [](core::Clip& c) { c.transform = keyed({{Time{1, 1}, 0.5f}}); });
  // The clip already has a keyframe at 1 s. With the playhead at 4 s the local time is 4 − 10,
  // clamped to 0, so the new keyframe must be inserted in front of the old one and not appended.
  app().edit.selection = {"c1"};
  app().edit.playhead = Time{4, 1};
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleKeyframe, clip(0, 1));
  const auto* keys = clip(0, 1).transform.keyframes();
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(keys->front().time, Time::ZERO);
}

TEST_F(KeyframeEditing, KeyframesAtHalfAndThreeHalvesAreWalkedBothWays) {
  // c2 starts at 2 s; its keyframes at clip times 1/2 and 3/2 (stored unreduced once).
  set_clip(0, 0, [](core::Clip& c) { c.transform = keyed({{Time{2, 4}, 1.0f}, {Time{3, 2}, 0.0f}}); });
  std::vector<std::string> log;
  // Installed after set_clip, whose audio resync would otherwise be able to write to the log
  // before the first jump.
  app().audio_output = std::make_unique<fixtures::LoggingOutput>(log);
  app().edit.transport = ShuttleState::Playing;
  // 5/2 on the timeline is 1/2 in the clip, while the stored keyframe time is 2/4. The at_keyframe
  // check below holds only if times are compared by value and not by numerator and denominator.
  app().edit.playhead = Time{5, 2};
  const std::size_t steps = depth();

  KeyframeNavState s = keyframe_nav_state(app().edit.playhead, clip(0, 0), KeyframeProperty::Transform);
  EXPECT_TRUE(s.keyframed);
  EXPECT_TRUE(s.at_keyframe);
  EXPECT_EQ(s.times.size(), 2u);

  // Begins on another property so that the switch to Transform shows. The press changes the lane's
  // property even when there is no keyframe to jump to, and in that case the audio output is left
  // untouched.
  app().timeline_tab.lane_keyframe_property = KeyframeProperty::Gain;
  press(KeyframeProperty::Transform, KeyframeNavAction::PreviousKeyframe, clip(0, 0));
  EXPECT_EQ(app().edit.playhead, (Time{5, 2})) << "nothing strictly before the first";
  EXPECT_EQ(app().timeline_tab.lane_keyframe_property, KeyframeProperty::Transform);
  EXPECT_TRUE(log.empty());

  // The next keyframe is at clip time 3/2, so the playhead goes to 2 + 3/2 = 7/2.
  press(KeyframeProperty::Transform, KeyframeNavAction::NextKeyframe, clip(0, 0));
  EXPECT_EQ(app().edit.playhead, (Time{7, 2}));
  // 3.5 s at 48,000 Hz while playing: the output seeks there and plays on.
  EXPECT_EQ(log, (std::vector<std::string>{"seek 168000", "play"}));

  press(KeyframeProperty::Transform, KeyframeNavAction::NextKeyframe, clip(0, 0));
  EXPECT_EQ(app().edit.playhead, (Time{7, 2})) << "next from the last does nothing";

  log.clear();
  // With the transport stopped, the same kind of jump only pauses the output: neither a seek nor a
  // play is expected in the log.
  app().edit.transport = ShuttleState::Stopped;
  press(KeyframeProperty::Transform, KeyframeNavAction::PreviousKeyframe, clip(0, 0));
  EXPECT_EQ(app().edit.playhead, (Time{5, 2}));
  EXPECT_EQ(log, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(depth(), steps) << "jumps make no undo step";
}

TEST_F(KeyframeEditing, AJumpPastTheSequenceEndStopsAtItsEnd) {
  // A keyframe stored beyond the clip's span lies past the sequence's 14 s end.
  set_clip(0, 1, [](core::Clip& c) { c.transform = keyed({{Time::ZERO, 1.0f}, {Time{20, 1}, 0.0f}}); });
  app().edit.playhead = Time{11, 1};
  // Clip time 20 s would put the playhead at 10 + 20 = 30 s. The sequence ends with c1 at 10 + 4 =
  // 14 s, so the jump is cut there.
  press(KeyframeProperty::Transform, KeyframeNavAction::NextKeyframe, clip(0, 1));
  EXPECT_EQ(app().edit.playhead, app().edit.sequence_end);
  EXPECT_EQ(app().edit.sequence_end, (Time{14, 1}));
}

TEST_F(KeyframeEditing, StoppingWithOneKeyframeActsAtOnceAndWithThreeAsks) {
  app().edit.selection = {"c2"};
  app().edit.playhead = Time{3, 1};
  // A single keyframe gives 0.25 at every time, so the constant left after stopping is 0.25
  // wherever the playhead is. That takes one undo step and no question.
  set_clip(0, 0, [](core::Clip& c) { c.transform = keyed({{Time::ZERO, 0.25f}}); });
  std::size_t steps = depth();
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleAnimation, clip(0, 0));
  EXPECT_FALSE(app().view.disarm_request.has_value());
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_NE(clip(0, 0).transform.constant_value(), nullptr);
  EXPECT_EQ(clip(0, 0).transform.constant_value()->opacity, 0.25f);

  set_clip(0, 0, [](core::Clip& c) {
    c.transform = keyed({{Time::ZERO, 0.0f}, {Time{2, 1}, 1.0f}, {Time{3, 1}, 1.0f}});
  });
  steps = depth();
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleAnimation, clip(0, 0));
  ASSERT_TRUE(app().view.disarm_request.has_value());
  // The request holds the property and the number of keyframes but no clip ids. That is why a
  // selection changed while the dialog is open decides what the confirmation edits.
  EXPECT_EQ(*app().view.disarm_request,
            (KeyframeRequest{KeyframeRequest::ClipProperty{KeyframeProperty::Transform, 3}}));
  EXPECT_TRUE(app().view.dialogs.disarm_keyframes);
  EXPECT_EQ(depth(), steps);

  // The dialog's body: Cancel leaves the document as it was.
  testing::Harness harness;
  // The dialog is drawn only while a request is pending, so answering it, which clears the
  // request, also takes it off the screen. The same harness is used again for the second question.
  harness.set_ui([] {
    if (app().view.disarm_request)
      disarm_keyframes_dialog_ui("Stop animating?", *app().view.disarm_request, app().edit, app().view);
  });
  harness.frames(2);
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "This removes 3 keyframes and keeps the value at the playhead."));
  harness.click("Cancel");
  EXPECT_FALSE(app().view.disarm_request.has_value());
  EXPECT_FALSE(app().view.dialogs.disarm_keyframes);
  EXPECT_EQ(depth(), steps);
  EXPECT_TRUE(clip(0, 0).transform.is_keyframed());

  // Asked again, then the selection changes before "Remove keyframes": the clips
  // selected at confirmation are the ones collapsed, at their own local time.
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleAnimation, clip(0, 0));
  // The pending request lives in the view and survives the new history that set_clip makes. The
  // undo depth does not, so steps is read again below.
  set_clip(0, 1, [](core::Clip& c) { c.transform = keyed({{Time::ZERO, 0.0f}, {Time{2, 1}, 1.0f}}); });
  app().edit.selection = {"c1"};
  app().edit.playhead = Time{11, 1};
  steps = depth();
  harness.frames(2);
  harness.click("Remove keyframes");
  EXPECT_FALSE(app().view.disarm_request.has_value());
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_TRUE(clip(0, 0).transform.is_keyframed());
  ASSERT_NE(clip(0, 1).transform.constant_value(), nullptr);
  // The playhead at 11 s is 1 s into c1, halfway along the linear rise from 0 to 1 over 2 s, which
  // gives 0.5. c2 was selected when the question was asked but keeps its keyframes.
  EXPECT_EQ(clip(0, 1).transform.constant_value()->opacity, 0.5f);
}

TEST_F(KeyframeEditing, AMixedSelectionKeyframesOnlyTheMatchingTrackKind) {
  app().edit.selection = {"c2", "g1"};
  app().edit.playhead = Time{3, 1};
  std::size_t steps = depth();
  // Gain applies to the clip on the audio track and Transform to the one on the video track. With
  // both selected, each press changes one clip and still commits exactly one step.
  press(KeyframeProperty::Gain, KeyframeNavAction::ToggleAnimation, clip(1, 0));
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_TRUE(clip(1, 0).gain.is_keyframed());
  EXPECT_FALSE(clip(0, 0).gain.is_keyframed());
  EXPECT_FALSE(clip(0, 0).transform.is_keyframed());
  ASSERT_NE(clip(1, 0).gain.keyframes(), nullptr);
  // The playhead at 3 s minus g1's start at 2 s is clip time 1 s.
  EXPECT_EQ(clip(1, 0).gain.keyframes()->front().time, (Time{1, 1}));

  steps = depth();
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleAnimation, clip(0, 0));
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_TRUE(clip(0, 0).transform.is_keyframed());
  EXPECT_FALSE(clip(1, 0).transform.is_keyframed());

  // Add with the primary keyframed and the other constant: only the first gains one.
  set_clip(1, 0, [](core::Clip& c) { c.gain = core::Animatable<float>::constant(0.5f); });
  app().edit.selection = {"c1", "c2"};
  app().edit.playhead = Time{11, 1};
  // c2 still has the keyframe made at clip time 1 s above, since set_clip copies the current
  // project. The playhead is now 11 − 2 = 9 s into c2, clamped to its 4 s end, so a second
  // keyframe is added there. c1 is constant, and adding does not start its animation.
  press(KeyframeProperty::Transform, KeyframeNavAction::ToggleKeyframe, clip(0, 0));
  EXPECT_EQ(clip(0, 0).transform.keyframes()->size(), 2u);
  EXPECT_FALSE(clip(0, 1).transform.is_keyframed());
}

TEST_F(KeyframeEditing, NothingSelectedMakesNoStep) {
  const std::size_t steps = depth();
  for (KeyframeNavAction a : {KeyframeNavAction::ToggleAnimation, KeyframeNavAction::ToggleKeyframe}) {
    // A clip is passed here, but with an empty selection there is nothing to edit, and no empty
    // step may reach the history.
    press(KeyframeProperty::Transform, a, clip(0, 0));
  }
  apply_keyframe_request(app().edit, {KeyframeRequest::ClipProperty{KeyframeProperty::Crop, 2}});
  EXPECT_EQ(depth(), steps);
}

TEST_F(KeyframeEditing, EffectParametersAreCreatedByValueAndStartButNotByToggle) {
  std::vector<core::Effect> chain(1);
  chain[0].kind = "blur";
  // Searches the map anew on each call and gives null for a parameter that is not stored, so a
  // test can tell a missing parameter from a constant one.
  const auto param = [&](std::string_view name) -> const core::Animatable<core::EffectValue>* {
    const auto it = chain[0].params.find(name);
    return it == chain[0].params.end() ? nullptr : &it->second;
  };
  // Adding a keyframe needs a parameter that is already stored; this one is not, so the call must
  // not create it.
  toggle_effect_param_keyframe(chain, {.param = "radius", .t = Time{1, 1}, .add = true});
  EXPECT_EQ(param("radius"), nullptr);

  // On a missing parameter this stores a plain constant. The time matters only once the parameter
  // is keyframed, as with "amount" below.
  set_effect_param_at(chain, {.param = "radius", .t = Time{1, 1}, .value = 4.0f});
  ASSERT_NE(param("radius"), nullptr);
  EXPECT_EQ(*param("radius")->constant_value(), core::EffectValue::make_float(4.0f));

  start_effect_param_keyframing(chain, {.param = "amount", .t = Time{1, 1}, .value = 0.5f});
  ASSERT_NE(param("amount"), nullptr);
  ASSERT_EQ(param("amount")->keyframes()->size(), 1u);
  EXPECT_EQ(param("amount")->keyframes()->front().value, core::EffectValue::make_float(0.5f));

  // A value at another time adds a keyframe; the toggle removes keyframes down to a
  // constant of the last one's value.
  set_effect_param_at(chain, {.param = "amount", .t = Time{2, 1}, .value = 1.0f});
  EXPECT_EQ(param("amount")->keyframes()->size(), 2u);
  // Removing the keyframe at 1 s leaves the one at 2 s with value 1.0. Removing that one too must
  // not leave an empty keyframe list, so the parameter becomes the constant 1.0.
  toggle_effect_param_keyframe(chain, {.param = "amount", .t = Time{1, 1}, .add = false});
  toggle_effect_param_keyframe(chain, {.param = "amount", .t = Time{2, 1}, .add = false});
  ASSERT_NE(param("amount")->constant_value(), nullptr);
  EXPECT_EQ(*param("amount")->constant_value(), core::EffectValue::make_float(1.0f));

  // An index outside the chain changes nothing.
  const std::vector<core::Effect> before = chain;
  set_effect_param_at(chain, {.param = "radius", .effect_index = 1, .t = Time::ZERO, .value = 9.0f});
  start_effect_param_keyframing(chain, {.param = "x", .effect_index = 3, .t = Time::ZERO});
  EXPECT_EQ(chain, before);
}

TEST_F(KeyframeEditing, ChainEditsCommitOnceAndTheLiveWriteNever) {
  set_clip(0, 0, [](core::Clip& c) {
    core::Effect e;
    e.id = "blur-0";
    e.kind = "blur";
    e.params.emplace("radius", core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(2.0f)));
    c.effects.push_back(e);
  });
  std::size_t steps = depth();
  const EffectParamEdit start{.param = "radius", .t = Time{1, 1}};
  // The edit gives no value, and the constant 2.0 already stored becomes the keyframe at clip time
  // 1 s. The last check of this test relies on that.
  commit_clip_chain_edit(app().edit, ChainTarget::clip("c2"), start, ChainKeyframeForm::Start);
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_TRUE(clip(0, 0).effects[0].params.at("radius").is_keyframed());

  // A missing target still commits its step.
  steps = depth();
  commit_clip_chain_edit(app().edit, ChainTarget::clip("nope"), start, ChainKeyframeForm::Toggle);
  EXPECT_EQ(depth(), steps + 1);

  steps = depth();
  // Writes straight into the current project of the history, so the document changes at once while
  // the undo depth stays the same.
  core::Project& live = app().edit.history.current();
  set_effect_param_live(live.sequences, 0, ChainTarget::clip("c2"),
                        {.param = "radius", .t = Time{2, 1}, .value = 6.0f});
  EXPECT_EQ(depth(), steps);
  EXPECT_EQ(clip(0, 0).effects[0].params.at("radius").keyframes()->size(), 2u);

  // Stopping a parameter collapses it at the clip's local playhead (3 s − 2 s).
  app().edit.playhead = Time{3, 1};
  // The request names its clip, so it works although SetUp cleared the selection. The keyframes
  // are 2.0 at 1 s and 6.0 at 2 s; the local playhead is at 1 s, so the constant is 2.0.
  apply_keyframe_request(app().edit, {KeyframeRequest::EffectParam{"c2", "radius", 0, 2}});
  EXPECT_EQ(depth(), steps + 1);
  const auto& radius = clip(0, 0).effects[0].params.at("radius");
  ASSERT_NE(radius.constant_value(), nullptr);
  EXPECT_EQ(*radius.constant_value(), core::EffectValue::make_float(2.0f));
}

// A file keeps 2/4 as written; under the playhead at 1/2 that is the keyframe there.
TEST_F(KeyframeEditing, EffectKeyframeStoredUnreducedIsTheOneAtThePlayhead) {
  using Param = core::Animatable<core::EffectValue>;
  using EK = core::Keyframe<core::EffectValue>;
  const auto v = [](float x) { return core::EffectValue::make_float(x); };
  set_clip(0, 0, [&](core::Clip& c) {
    core::Effect e;
    e.id = "blur-0";
    e.kind = "blur";
    e.params.emplace("radius", Param::keyframed({EK{Time{2, 4}, v(3.0f)}, EK{Time{3, 2}, v(5.0f)}}));
    c.effects.push_back(e);
  });
  // Returns a copy of the parameter, so a pointer from keyframes() is valid only within the
  // statement that calls it.
  const auto radius = [] { return clip(0, 0).effects[0].params.at("radius"); };
  // The pane's own rows at clip time 1/2 (c2 starts at 2 s).
  testing::Harness harness;
  // The clip's effects are fetched in each frame, so the frames after the click draw the edited
  // chain. The time passed is already clip time.
  harness.set_ui([] { effect_chain_ui(app(), ChainTarget::clip("c2"), clip(0, 0).effects, Time{1, 2}, true); });
  harness.frames(2);
  const ItemRecord* key = harness.items().find("radius (px).key");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->selected) << key->hover_text;
  EXPECT_EQ(key->hover_text, "Remove the keyframe at the playhead");

  const std::size_t steps = depth();
  harness.click("radius (px).key");
  harness.frames(2);
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_NE(radius().keyframes(), nullptr);
  // Only the keyframe stored as 2/4 is gone. Had the times been compared as written, the button
  // would have offered to add one at 1/2 instead.
  EXPECT_TRUE(Param::keyframes_eq(*radius().keyframes(), {EK{Time{3, 2}, v(5.0f)}}));
  key = harness.items().find("radius (px).key");
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->selected) << "the one left is at 3/2";

  // The drag setter writes the keyframe at that instant instead of adding a twin.
  set_clip(0, 0, [&](core::Clip& c) {
    c.effects[0].params.at("radius") = Param::keyframed({EK{Time{2, 4}, v(3.0f)}, EK{Time{3, 2}, v(5.0f)}});
  });
  // Must be taken after set_clip, which replaces the history that this reference points into.
  core::Project& live = app().edit.history.current();
  set_effect_param_live(live.sequences, 0, ChainTarget::clip("c2"),
                        {.param = "radius", .t = Time{1, 2}, .value = 7.0f});
  EXPECT_TRUE(Param::keyframes_eq(*radius().keyframes(), {EK{Time{2, 4}, v(7.0f)}, EK{Time{3, 2}, v(5.0f)}}));
}

TEST_F(KeyframeEditing, ShortcutHintNamesCommandAsCtrl) {
  const auto combo = core::parse_key_combo("Cmd+Shift+Z");
  ASSERT_TRUE(combo.has_value());
  // The keymap belongs to the shared app and SetUp does not restore it, so the bindings are saved
  // here and put back at the end.
  const auto saved = app().keymap.bindings;
  app().keymap.bindings[core::ShortcutAction::Redo] = {*combo};
  // An action with an empty list of combos and an action with no entry at all must both give an
  // empty hint. A hint that exists brings its own leading space and brackets, so it can be
  // appended to a tooltip as it is.
  app().keymap.bindings[core::ShortcutAction::AddMarker] = {};
  app().keymap.bindings.erase(core::ShortcutAction::LinkClips);
  EXPECT_EQ(shortcut_hint(app().keymap, core::ShortcutAction::Redo), " (Ctrl+Shift+Z)");
  EXPECT_EQ(shortcut_hint(app().keymap, core::ShortcutAction::AddMarker), "");
  EXPECT_EQ(shortcut_hint(app().keymap, core::ShortcutAction::LinkClips), "");
  app().keymap.bindings = saved;
}

}  // namespace
}  // namespace quarn::ui
