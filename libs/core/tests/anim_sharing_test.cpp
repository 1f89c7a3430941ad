/*
 * Checks that copied curves share one keyframe list until one of them is written, and that the
 * write then reaches only the written copy. Sharing is observed by comparing the pointers from the
 * const keyframes() accessor, because the writable accessor counts as a write and gives its curve
 * a list of its own. The tests go from a whole copied clip, through a table of single writes on a
 * shared curve, to a curve without other owners, which has to be written in place.
 */
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/document/clip.hpp"
#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using Gain = Animatable<float>;
using K = Keyframe<float>;

using fixtures::secs;

// Whether two curves hold one list object (read through the const accessor, which
// never unshares).
bool shared(const Gain& a, const Gain& b) { return a.keyframes() != nullptr && a.keyframes() == b.keyframes(); }

Clip keyed_clip() {
  Clip c = Clip::create("c", "src", secs(0), secs(8), secs(0));
  c.gain = Gain::keyframed({K{secs(0), 1.0f}, K{secs(4), 0.5f}});
  c.transform = Animatable<Transform>::keyframed({{secs(2), Transform::identity()}});
  return c;
}

// Sharing is tracked per curve, not per clip: editing the gain must leave the transform's list
// shared.
TEST(AnimSharing, CopiedClipSharesCurvesUntilOneCopyIsEdited) {
  const Clip original = keyed_clip();
  Clip copy = original;
  EXPECT_TRUE(shared(original.gain, copy.gain));
  EXPECT_EQ(std::as_const(original.transform).keyframes(), std::as_const(copy.transform).keyframes());

  // Time 2 falls between the keys at 0 and 4, so this inserts a third keyframe instead of
  // replacing one.
  copy.gain.set_at(secs(2), 0.25f);
  EXPECT_FALSE(shared(original.gain, copy.gain));
  EXPECT_TRUE(Gain::keyframes_eq(*original.gain.keyframes(), {K{secs(0), 1.0f}, K{secs(4), 0.5f}}))
      << "the copy's edit leaked into the original";
  EXPECT_EQ(copy.gain.keyframes()->size(), 3u);
  EXPECT_EQ(std::as_const(original.transform).keyframes(), std::as_const(copy.transform).keyframes())
      << "an untouched curve stays shared";
  EXPECT_FALSE(original == copy);
}

// Every writing member gives the written copy its own list and leaves the other as it
// was; a lookup that finds nothing writes nothing and keeps the list shared.
TEST(AnimSharing, EveryWriteUnsharesOnlyTheWrittenCopy) {
  struct Case {
    const char* name;
    std::function<void(Gain&)> write;
    bool unshares;
  };
  const Case cases[] = {
      {"set_at existing", [](Gain& g) { g.set_at(secs(4), 9.0f); }, true},
      {"set_at new", [](Gain& g) { g.set_at(secs(6), 9.0f); }, true},
      {"move_keyframe", [](Gain& g) { EXPECT_TRUE(g.move_keyframe(secs(4), secs(5))); }, true},
      {"move_keyframe miss", [](Gain& g) { EXPECT_FALSE(g.move_keyframe(secs(3), secs(5))); }, false},
      {"remove_keyframe", [](Gain& g) { EXPECT_TRUE(g.remove_keyframe(secs(0))); }, true},
      {"remove_keyframe miss", [](Gain& g) { EXPECT_FALSE(g.remove_keyframe(secs(1))); }, false},
      {"rebase", [](Gain& g) { g.rebase(secs(1)); }, true},
      {"keyframes() writable", [](Gain& g) { g.keyframes()->front().value = 7.0f; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gain original = Gain::keyframed({K{secs(0), 1.0f}, K{secs(4), 0.5f, Interpolation::Hold}});
    // A third owner of the list. It shows that the write detaches the copy alone and does not
    // split the remaining owners from each other.
    const Gain before = original;
    Gain copy = original;
    c.write(copy);
    EXPECT_EQ(shared(original, copy), !c.unshares);
    EXPECT_TRUE(shared(original, before)) << "the untouched copies still share";
    EXPECT_TRUE(Gain::keyframes_eq(*original.keyframes(), {K{secs(0), 1.0f}, K{secs(4), 0.5f, Interpolation::Hold}}));
    // Equality goes by content, so a row marked as unsharing must also change a time or a value; a
    // write that stored the same content again would fail here.
    EXPECT_EQ(original == copy, !c.unshares);
  }
}

TEST(AnimSharing, SoleOwnerWritesInPlace) {
  Gain g = Gain::keyframed({K{secs(0), 1.0f}});
  // A raw pointer adds no owner, so g remains the only one and the next write has no reason to
  // clone.
  const auto* list = std::as_const(g).keyframes();
  g.set_at(secs(0), 2.0f);
  EXPECT_EQ(std::as_const(g).keyframes(), list) << "no clone without another owner";
  {
    const Gain copy = g;
    // With copy alive the list has two owners, so this write clones: copy goes on reading 2 while
    // g reads 3.
    g.set_at(secs(0), 3.0f);
    EXPECT_EQ(copy.value_at(secs(0)), 2.0f);
  }
  EXPECT_EQ(g.value_at(secs(0)), 3.0f);
}

}  // namespace
}  // namespace quarn::core
