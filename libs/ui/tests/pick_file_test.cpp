// The open-file dialog as its callers prepare it (a stand-in `zenity` on PATH that
// records its argument vector and answers with a canned path or exit code), and the
// decoder's error texts that a located file may show, on real files.
#include "quarn/ui/app/pick_file.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/input.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/video/media_source.hpp"
#include "support/files.hpp"

namespace quarn::ui {
namespace {

using fixtures::read_file;

// The decoder's error as it is shown: the library's own text for its code, or the
// path that holds no picture.
TEST(VideoErrorText, ComesFromTheLibrary) {
  test::ScratchDir dir;
  const auto clip = dir / "clip.mp4";
  ASSERT_TRUE(test::make_media(
      test::split_args("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p " + clip.string())));
  const auto tone = dir / "tone.wav";
  ASSERT_TRUE(test::make_media(test::split_args("-f lavfi -i sine=duration=0.2 " + tone.string())));
  // The first kilobyte of the clip: a header whose stream table never arrives.
  const std::string bytes = read_file(clip);
  ASSERT_GT(bytes.size(), 1024u);
  std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, 1024);
  // The same length of noise under the clip's name.
  std::string noise(bytes.size(), '\0');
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
    ASSERT_FALSE(opened.has_value()) << c.file;
    const video::VideoError& e = opened.error();
    EXPECT_EQ(e.kind, c.kind) << c.file;
    if (c.kind == video::VideoError::Kind::Ffmpeg) {
      EXPECT_LT(e.code, 0) << c.file;  // a code of the library's, not a refusal of ours
      EXPECT_EQ(e.message(), "FFmpeg error: " + ffmpeg::av_error_text(e.code)) << c.file;
    }
    if (!c.fixed_text.empty()) EXPECT_EQ(e.message(), c.fixed_text) << c.file;
  }
}

struct DialogStandIn {
  test::ScratchDir dir{"dialog-stand-in"};
  test::ScopedEnv env;
  DialogStandIn() {
    std::filesystem::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "zenity")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args.txt").string() << "\"\n/bin/cat \""
        << (dir / "answer.txt").string() << "\" 2>/dev/null\nexit $(/bin/cat \"" << (dir / "code.txt").string()
        << "\" 2>/dev/null || echo 0)\n";
    std::filesystem::permissions(dir / "bin" / "zenity", std::filesystem::perms::owner_all);
    env.set("PATH", (dir / "bin").string());
  }
  void answer(const std::string& text, int code) {
    std::ofstream(dir / "answer.txt") << text;
    std::ofstream(dir / "code.txt") << code << "\n";
  }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir / "args.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(PickFile, ShowsTheCallersDialog) {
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
  const platform::DialogChoice none = pick_file_with_dialog(*dialogs, {"Open", {}, std::nullopt});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), platform::kNoFileDialogText);
}

}  // namespace
}  // namespace quarn::ui
