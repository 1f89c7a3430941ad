// The small shared helpers as tables of cases, on real files for the folder listing,
// the decoder's error texts and the open-file dialog (a stand-in `zenity` on PATH that
// records its argument vector and answers with a canned path or exit code).
#include "quarn/ui/app/small_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/input.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/pick_file.hpp"
#include "quarn/video/media_source.hpp"

namespace quarn::ui {
namespace {

// Helpers that only compute are called directly on short tables of inputs, while the folder,
// decoder and dialog tests first build real files in a scratch directory. The dialog test runs a
// shell script found through PATH: answer() writes what the script will print and return, a pick
// starts it, and args() reads the arguments it recorded. That order matters, because script and
// test share nothing but those files. Failures are compared by their full text where the wording
// is fixed.
TEST(SmallHelpers, FileStemsReplaceThenTrim) {
  struct Case {
    std::string_view in, chars, stem;
  };
  // The accented letter is two bytes but one character, so it becomes one dash: "..R-sum-..", then
  // "R-sum" once dots and dashes are trimmed from both ends. Two characters outside ASCII give
  // "--", which trims to an empty stem, so callers must expect one. In the last case the
  // underscore stops the trim, leaving "_x_".
  for (const Case c : {Case{"..R\xC3\xA9sum\xC3\xA9..", "..R-sum-..", "R-sum"},
                       Case{"My Project: final/cut", "My Project- final-cut", "My Project- final-cut"},
                       Case{"a/b\\c:d", "a-b-c-d", "a-b-c-d"}, Case{"\xE6\x97\xA5\xE6\x9C\xAC", "--", ""},
                       Case{" .-_x_-. ", " .-_x_-. ", "_x_"}}) {
    const std::string chars = sanitize_name_chars(c.in);
    EXPECT_EQ(chars, c.chars) << c.in;
    EXPECT_EQ(sanitize_char_filter(chars), c.stem) << c.in;
  }
  EXPECT_EQ(sanitize_char_filter("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0 and U+3000
  // The whole run of trailing matches goes, but a match at the front stays.
  EXPECT_EQ(trim_end_char("1.5xx", 'x'), "1.5");
  EXPECT_EQ(trim_end_char("x1.5", 'x'), "x1.5");
  EXPECT_EQ(ascii_digits_only("25 GB"), "25");
  // Digits on both sides of a dropped character are joined, and a minus sign is lost like any
  // other character.
  EXPECT_EQ(ascii_digits_only("1,000"), "1000");
  EXPECT_EQ(ascii_digits_only("-3"), "3");
}

// Equality follows float comparison at every depth, so a shortcut on identity or a comparison of
// raw bytes would break these cases.
TEST(SmallHelpers, EffectParamsNanNeverEqualNegativeZeroEqual) {
  using P = core::Animatable<core::EffectValue>;
  const auto f = [](float v) { return P::constant(core::EffectValue::make_float(v)); };
  core::EffectParams a{{"x", f(NAN)}};
  EXPECT_FALSE(effect_params_eq(a, a));  // the same map, sharing nothing but a NaN
  // The two zeros differ in their sign bit but compare equal as floats.
  EXPECT_TRUE(effect_params_eq({{"x", f(-0.0f)}}, {{"x", f(0.0f)}}));
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", f(1.0f)}, {"y", f(1.0f)}}));
  // One keyframe at time zero with the value 1 still differs from the constant 1: the kind of
  // parameter counts, not just its value.
  const P keyed = P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(1.0f), core::Interpolation::Linear}});
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", keyed}}));
  const P keyed_nan =
      P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(NAN), core::Interpolation::Linear}});
  core::EffectParams k{{"x", keyed_nan}};
  // The NaN rule reaches into keyframes too, and must hold even if the copy shares storage with
  // its original.
  const core::EffectParams copy = k;
  EXPECT_FALSE(effect_params_eq(k, copy));
  EXPECT_TRUE(effect_params_eq({{"x", keyed}}, {{"x", keyed}}));
}

TEST(SmallHelpers, FitToSequence) {
  const float kWide = 16.0f / 9.0f;
  struct Case {
    std::optional<MediaPixelSize> size;
    core::Rect crop;
    float sx, sy;
  };
  // 4:3 against 16:9 is 0.75, so three quarters of the height is kept, with (1 - 0.75) / 2 = 0.125
  // cut from the top. The scale is 1 / 0.75 = 4/3 on both axes, which keeps the proportions. A
  // source of the sequence's own shape needs neither.
  for (const Case& c : {Case{MediaPixelSize{640, 480}, {0, 0.125f, 1, 0.75f}, 4.0f / 3.0f, 4.0f / 3.0f},
                        Case{MediaPixelSize{1920, 1080}, {0, 0, 1, 1}, 1, 1}, Case{std::nullopt, {0, 0, 1, 1}, 1, 1}}) {
    std::unordered_map<std::string, MediaPixelSize> sizes;
    // Without an entry for the clip's media the fit is still a value: full crop and scale 1.
    if (c.size) sizes["m1"] = *c.size;
    const core::Clip clip = core::Clip::create("c1", "m1", core::Time::ZERO, core::Time{1, 1}, core::Time::ZERO);
    const std::optional<ClipFit> fit = fit_clip_to_sequence(clip, sizes, kWide);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->clip_id, "c1");
    EXPECT_NEAR(fit->crop.x, c.crop.x, 1e-6);
    EXPECT_NEAR(fit->crop.y, c.crop.y, 1e-6);
    EXPECT_NEAR(fit->crop.width, c.crop.width, 1e-6);
    EXPECT_NEAR(fit->crop.height, c.crop.height, 1e-6);
    EXPECT_NEAR(fit->scale[0], c.sx, 1e-5);
    EXPECT_NEAR(fit->scale[1], c.sy, 1e-5);
    EXPECT_NEAR(fit->position[0], 0.0f, 1e-5);
    EXPECT_NEAR(fit->position[1], 0.0f, 1e-5);
  }
}

TEST(SmallHelpers, FolderListingSkipsLinksAndFolders) {
  test::ScratchDir dir;
  const auto root = dir.path();
  std::filesystem::create_directories(root / "sub");
  EXPECT_TRUE(list_files_with_mtime(root).empty());  // only a sub-folder
  std::ofstream(root / "a.json") << "{}";
  // The link points at a regular file, so a check that follows links would list two entries.
  std::filesystem::create_symlink(root / "a.json", root / "link.json");
  const std::vector<FileStamp> files = list_files_with_mtime(root);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path.filename(), "a.json");
  EXPECT_GT(files[0].modified, 0u);
  // A missing folder reads as an empty one and does not throw.
  EXPECT_TRUE(list_files_with_mtime(root / "missing").empty());
}

TEST(SmallHelpers, CancelFlagIsSharedAndStartsFalse) {
  const CancelFlag flag = new_cancel_flag();
  const CancelFlag job = flag;
  EXPECT_FALSE(job->load());
  flag->store(true);
  EXPECT_TRUE(job->load());
  // The earlier flag is already raised here, so this fails if new flags share one state.
  EXPECT_FALSE(new_cancel_flag()->load());
}

TEST(SmallHelpers, ShortcutFilter) {
  const core::Keymap keymap = core::default_keymap();
  const core::ShortcutAction play = core::ShortcutAction::PlayPause;
  const core::ShortcutCategory own = core::category(play);
  EXPECT_TRUE(shortcut_matches_filter(own, "", play, keymap));
  EXPECT_TRUE(shortcut_matches_filter(own, "space", play, keymap));
  // The category must match even when the text is empty. Only the values 0 to 4 are tried, so a
  // category numbered higher needs a larger bound.
  for (int c = 0; c < 5; ++c) {
    const auto other = static_cast<core::ShortcutCategory>(c);
    if (other != own) EXPECT_FALSE(shortcut_matches_filter(other, "", play, keymap));
  }
  EXPECT_FALSE(shortcut_matches_filter(own, "no such words", play, keymap));
}

// Reads raw bytes without skipping white space; a file that cannot be opened gives an empty
// string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decoder's error as it is shown: the library's own text for its code, or the
// path that holds no picture.
TEST(SmallHelpers, VideoErrorTextComesFromTheLibrary) {
  test::ScratchDir dir;
  const auto clip = dir / "clip.mp4";
  ASSERT_TRUE(test::make_media(
      test::split_args("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p " + clip.string())));
  const auto tone = dir / "tone.wav";
  ASSERT_TRUE(test::make_media(test::split_args("-f lavfi -i sine=duration=0.2 " + tone.string())));
  // The first kilobyte of the clip: a header whose stream table never arrives.
  const std::string bytes = slurp(clip);
  // Makes sure that keeping 1024 bytes really shortens the clip.
  ASSERT_GT(bytes.size(), 1024u);
  std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, 1024);
  // The same length of noise under the clip's name.
  std::string noise(bytes.size(), '\0');
  // The noise depends on the index alone, so each run sees the same bytes: index 0 gives 0 and
  // index 1 gives 187.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(dir / "noise.mp4", std::ios::binary) << noise;

  struct Case {
    std::filesystem::path file;
    video::VideoError::Kind kind;
    std::string fixed_text;  // empty: whatever the library says for the code
  };
  const Case cases[] = {
      {dir / "missing.mp4", video::VideoError::Kind::Ffmpeg, "FFmpeg error: No such file or directory"},
      {dir / "cut.mp4", video::VideoError::Kind::Ffmpeg, ""},
      {dir / "noise.mp4", video::VideoError::Kind::Ffmpeg, "FFmpeg error: Invalid data found when processing input"},
      {tone, video::VideoError::Kind::NoVideoStream, "no video stream in " + tone.string()},
  };
  for (const Case& c : cases) {
    auto opened = video::MediaSource::open_input(c.file.string(), video::Threading{});
    // Stops the test before error() is read from a source that did open.
    ASSERT_FALSE(opened.has_value()) << c.file;
    const video::VideoError& e = opened.error();
    EXPECT_EQ(e.kind, c.kind) << c.file;
    if (c.kind == video::VideoError::Kind::Ffmpeg) {
      EXPECT_LT(e.code, 0) << c.file;  // a code of the library's, not a refusal of ours
      EXPECT_EQ(e.message(), "FFmpeg error: " + ffmpeg::av_error_text(e.code)) << c.file;
    }
    // The check above only shows that code and text agree; the fixed text also pins which error it
    // was.
    if (!c.fixed_text.empty()) EXPECT_EQ(e.message(), c.fixed_text) << c.file;
  }
}

// The environment is declared after the folder and so destroyed before it, while the script's
// directory still exists.
struct DialogStandIn {
  test::ScratchDir dir{"dialog-stand-in"};
  test::ScopedEnv env;
  DialogStandIn() {
    std::filesystem::create_directories(dir / "bin");
    // The script writes one argument per line, prints the answer and exits with the stored code,
    // or 0 if there is none. It calls cat by its full path because PATH will hold nothing but the
    // script's own folder.
    std::ofstream(dir / "bin" / "zenity")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args.txt").string() << "\"\n/bin/cat \""
        << (dir / "answer.txt").string() << "\" 2>/dev/null\nexit $(/bin/cat \"" << (dir / "code.txt").string()
        << "\" 2>/dev/null || echo 0)\n";
    std::filesystem::permissions(dir / "bin" / "zenity", std::filesystem::perms::owner_all);
    // PATH is replaced, not extended, so a dialog program installed on the machine is not found
    // through it.
    env.set("PATH", (dir / "bin").string());
  }
  // Both files are truncated on each call, so nothing of the previous case remains.
  void answer(const std::string& text, int code) {
    std::ofstream(dir / "answer.txt") << text;
    std::ofstream(dir / "code.txt") << code << "\n";
  }
  // The script overwrites its record on each run, so this is the latest call. A pick that starts
  // no program leaves the earlier list in place.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(dir / "args.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(SmallHelpers, PickFileShowsTheCallersDialog) {
  DialogStandIn zenity;
  const auto chosen = zenity.dir / "chosen clip.mp4";
  std::ofstream(chosen) << "x";
  auto dialogs = platform::make_subprocess_file_dialogs({});

  struct Case {
    std::string answer;
    int code;
    std::optional<std::filesystem::path> path;  // what the dialog gives
    std::string error;                          // or the failure's text
  };
  // The result has two layers: an error, or a value that may hold no path. Exit code 1 and an
  // empty answer with code 0 are both values without a path, while code 5 is an error. The newline
  // after the printed path must be stripped.
  const Case cases[] = {
      {chosen.string() + "\n", 0, chosen, ""},
      {"", 1, std::nullopt, ""},  // cancelled
      {"", 0, std::nullopt, ""},  // closed without a choice
      {"", 5, std::nullopt, "File dialog failed: exit code 5"},
  };
  for (const Case& c : cases) {
    zenity.answer(c.answer, c.code);
    const platform::DialogChoice got = pick_file_with_dialog(
        *dialogs, {"Locate clip.mp4", {{"Video", {"mp4", "mov"}}, {"Images", {"png"}}}, zenity.dir.path()});
    const std::vector<std::string> args = zenity.args();
    // The slash after the folder makes zenity open inside it instead of preselecting it by name.
    // Each filter becomes one argument, with its patterns separated by spaces, and the order is
    // compared too.
    const std::vector<std::string> expected{"--file-selection", "--filename=" + zenity.dir.path().string() + "/",
                                            "--title=Locate clip.mp4", "--file-filter=Video | *.mp4 *.mov",
                                            "--file-filter=Images | *.png"};
    EXPECT_EQ(args, expected) << c.code;
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.code;
      EXPECT_EQ(*got, c.path) << c.code;
    } else {
      ASSERT_FALSE(got.has_value()) << c.code;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }

  // No title, filter or folder: the program's own dialog.
  zenity.answer("", 1);
  EXPECT_TRUE(pick_file_with_dialog(*dialogs, {}).has_value());
  EXPECT_EQ(zenity.args(), std::vector<std::string>{"--file-selection"});

  // Neither dialog program installed: the reason, for the status line.
  zenity.env.set("PATH", (zenity.dir / "nothing").string());
  // The same dialogs object is used after PATH has changed, so the programs must be looked up at
  // each pick and not once at construction.
  const platform::DialogChoice none = pick_file_with_dialog(*dialogs, {"Open", {}, std::nullopt});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), platform::kNoFileDialogText);
}

}  // namespace
}  // namespace quarn::ui
