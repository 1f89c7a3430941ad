// The application's sound sources and its device output: a packaged sound loaded
// into the editor model (no GL context) once and only once, and an audio driver
// that cannot start, reported on the status line instead of sound.
#include "quarn/ui/app/audio_sources.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

class AudioSources : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quarn::ui::testing::fresh_test_folder("audio-sources");
    quarn::ui::testing::use_roots_under(root_);
  }
  void TearDown() override {
    app.reset();
    fs::remove_all(root_);
  }
  void make_app() {
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
  }
  fs::path root_;
  std::unique_ptr<Editor> app;
};

TEST_F(AudioSources, SecondLoadOfAPackagedSoundDecodesNothing) {
  make_app();
  const auto first = load_packaged_sound(*app, "item-1", "sfx-click-2v8x");
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, (core::Time{777, 8000}));
  const auto held = app->media.pcm.at("item-1");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->frames(), 4662u);

  const auto second = load_packaged_sound(*app, "item-1", "sfx-click-2v8x");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  // A fresh decode would have put a buffer of its own in the map.
  EXPECT_EQ(app->media.pcm.at("item-1"), held);
  EXPECT_EQ(app->media.pcm.size(), 1u);

  // Another item of the same sound is a source of its own.
  ASSERT_TRUE(load_packaged_sound(*app, "item-2", "sfx-click-2v8x").has_value());
  EXPECT_NE(app->media.pcm.at("item-2"), held);

  const auto unknown = load_packaged_sound(*app, "item-3", "SFX-CLICK-2V8X");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "sound effect 'SFX-CLICK-2V8X' is not in this build");
  EXPECT_FALSE(app->media.pcm.contains("item-3"));
}

TEST_F(AudioSources, AudioDriverThatCannotStartGoesToTheStatusLine) {
  // Each test runs in a process of its own, so SDL's audio starts here for the first time.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  make_app();
  const auto loaded = load_packaged_sound(*app, "item-1", "sfx-click-2v8x");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  // The sound itself is there; only the device is missing.
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(app->edit.status_line, "Audio device unavailable: No default audio output device available");
  EXPECT_EQ(app->audio_output, nullptr);
}

}  // namespace
}  // namespace quarn::ui
