// The test-support library on real folders, the real environment and the real ffmpeg.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/testing/media.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::test {
namespace {
namespace fs = std::filesystem;

TEST(ScratchDir, FreshUnderTheTestRootAndGoneWithItsContents) {
  ScratchDir root("outer");
  // Set only after the outer folder exists, so that a and b are made inside it. Being declared
  // later, env is also destroyed first and puts the variable back before the folder goes.
  ScopedEnv env("QUARN_TEST_TMP", root.path().c_str());
  fs::path kept;
  {
    ScratchDir a("case");
    ScratchDir b("case");
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), root.path());
    EXPECT_EQ(a.path().filename().string().rfind("case-", 0), 0u);
    fs::create_directories(a / "deep" / "er");
    std::ofstream(a / "deep" / "er" / "f.txt") << "x";
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(root.path()));
}

TEST(ScratchDir, FreshSubdirIsEmptied) {
  ScratchDir dir;
  const fs::path sub = dir.fresh_subdir("media");
  std::ofstream(sub / "old.bin") << "x";
  // The second call gives the same path but removes the old folder first, which is why old.bin is
  // gone.
  EXPECT_EQ(dir.fresh_subdir("media"), sub);
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_TRUE(fs::is_empty(sub));
}

TEST(ScratchDir, ProgramFolderIsOneFolder) {
  // Comparing addresses shows that both calls return the same object, not two objects with similar
  // folders.
  EXPECT_EQ(&program_scratch_dir(), &program_scratch_dir());
  EXPECT_TRUE(fs::is_directory(program_scratch_dir().path()));
}

TEST(ScopedEnv, PutsBackTheFirstValueOfEachName) {
  ::setenv("QUARN_SCOPED_A", "before", 1);
  ::unsetenv("QUARN_SCOPED_B");
  {
    ScopedEnv env;
    // Setting A twice checks that only "before" is recorded, not "one". B had no value, so leaving
    // the scope must remove it rather than set it to an empty string.
    env.set("QUARN_SCOPED_A", "one").set("QUARN_SCOPED_A", "two").set("QUARN_SCOPED_B", "new");
    EXPECT_STREQ(std::getenv("QUARN_SCOPED_A"), "two");
    env.unset("QUARN_SCOPED_A");
    EXPECT_EQ(std::getenv("QUARN_SCOPED_A"), nullptr);
    // A null value goes through the pointer overload to unset, so this removes "three" instead of
    // building a string from null.
    env.set("QUARN_SCOPED_A", "three").set("QUARN_SCOPED_A", nullptr);
    EXPECT_EQ(std::getenv("QUARN_SCOPED_A"), nullptr);
    EXPECT_STREQ(std::getenv("QUARN_SCOPED_B"), "new");
  }
  EXPECT_STREQ(std::getenv("QUARN_SCOPED_A"), "before");
  EXPECT_EQ(std::getenv("QUARN_SCOPED_B"), nullptr);
  {
    ScopedEnv unset("QUARN_SCOPED_A", nullptr);
    EXPECT_EQ(std::getenv("QUARN_SCOPED_A"), nullptr);
  }
  EXPECT_STREQ(std::getenv("QUARN_SCOPED_A"), "before");
  ::unsetenv("QUARN_SCOPED_A");
}

TEST(MakeMedia, PathsNeedNoQuoting) {
  ScratchDir dir;
  // A shell would split or stop at these characters.
  const fs::path out = dir / "it's a \"tone\" $HOME;.wav";
  auto made =
      make_media({"-f", "lavfi", "-i", "sine=duration=0.1:sample_rate=8000", "-c:a", "pcm_s16le", out.string()});
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_TRUE(fs::exists(out));
  // A tenth of a second at 8000 samples a second and 2 bytes a sample is 1600 bytes, so a larger
  // file holds the samples and a header.
  EXPECT_GT(fs::file_size(out), 1600u);
}

TEST(MakeMedia, FailureCarriesWhatFfmpegSaid) {
  ScratchDir dir;
  auto made = make_media({"-f", "lavfi", "-i", "nosuchsource=x", (dir / "out.wav").string()});
  ASSERT_FALSE(made);
  // These words come from the branch for a run that started and ended by itself with a failing
  // code, which tells it from a failed start or a death by signal.
  EXPECT_NE(made.error().message().find("exited with"), std::string::npos) << made.error().message();
  EXPECT_NE(made.error().message().find("nosuchsource"), std::string::npos) << made.error().message();
}

std::string bytes_of(const fs::path& path) {
  // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Under a test run's root a clip made from generated sources is made once and copied
// after; one whose arguments name a file is made every time, so a changed input never
// gives an earlier output, and a copy is the test's own to spoil.
TEST(MakeMedia, GeneratedClipsAreSharedWithinARunAndFileInputsAreNot) {
  ScratchDir root("media-run");
  // The new root starts with no shared-media folder, so the count of one below is not affected by
  // clips that other tests have shared.
  ScopedEnv env("QUARN_TEST_TMP", root.path().c_str());
  ScratchDir a("a"), b("b");
  const std::vector<std::string> tone{"-f",   "lavfi",    "-i", "sine=frequency=300:duration=0.2:sample_rate=8000",
                                      "-c:a", "pcm_s16le"};
  // Takes the arguments by value, so adding the output leaves tone unchanged for the next call.
  auto with_output = [](std::vector<std::string> args, const fs::path& out) {
    args.push_back(out.string());
    return args;
  };
  ASSERT_TRUE(make_media(with_output(tone, a / "tone.wav")));
  ASSERT_TRUE(fs::is_directory(root / "shared-media"));
  // Sharing copies to a .part- name and then renames it, so one finished clip leaves exactly one
  // entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "shared-media"), fs::directory_iterator{}), 1);
  std::ofstream(a / "tone.wav", std::ios::trunc) << "spoilt";
  // The key is built from the arguments before the output and the output's extension, so another
  // folder with the same .wav ending finds the first clip. Had the file in a been a link to the
  // shared one, this would copy "spoilt"; instead it must exceed 1600 bytes, as 0.2 s holds 3200
  // bytes of samples.
  ASSERT_TRUE(make_media(with_output(tone, b / "tone.wav")));
  const std::string made = bytes_of(b / "tone.wav");
  EXPECT_GT(made.size(), 1600u) << "the spoilt copy was shared";

  // The same arguments into another container are another file.
  ASSERT_TRUE(make_media(with_output(tone, b / "tone.mka")));
  // The first four bytes name the container: RIFF for WAV, the EBML mark for Matroska. Without the
  // extension in the key, the .mka would be a copy of the WAV.
  EXPECT_NE(bytes_of(b / "tone.mka").substr(0, 4), made.substr(0, 4));

  // An input file changed between two runs with the same arguments.
  const fs::path input = a / "input.wav";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=300:duration=0.2:sample_rate=8000", input.string()}));
  // The input path holds '/', so no shared path is formed and ffmpeg runs on both calls, writing
  // over from-file.wav.
  ASSERT_TRUE(make_media({"-i", input.string(), "-c:a", "pcm_s16le", (b / "from-file.wav").string()}));
  const std::string first = bytes_of(b / "from-file.wav");
  // The input goes from 0.2 s at 300 Hz to 0.4 s at 900 Hz under the same name, so an output
  // reused by its arguments alone would still equal first.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=900:duration=0.4:sample_rate=8000", input.string()}));
  ASSERT_TRUE(make_media({"-i", input.string(), "-c:a", "pcm_s16le", (b / "from-file.wav").string()}));
  EXPECT_NE(bytes_of(b / "from-file.wav"), first);
}

// A full standard error must not stall a run whose standard output is being read.
TEST(RunFfmpeg, KeepsBothOutputs) {
  // Calls run_ffmpeg directly because make_media adds "-loglevel error", which would silence the
  // ebur128 log that fills standard error here.
  auto run = run_ffmpeg({"-nostdin", "-hide_banner", "-nostats", "-f", "lavfi", "-i",
                         "sine=duration=60:sample_rate=8000", "-af", "ebur128", "-f", "s16le", "-"});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.success()) << run->err;
  EXPECT_EQ(run->out.size(), 60u * 8000u * 2u);
  // 65536 bytes is the usual capacity of a Linux pipe. Passing it means ffmpeg would have blocked
  // if standard error were read only after standard output ended.
  EXPECT_GT(run->err.size(), 65536u);
  EXPECT_NE(run->err.find("Summary:"), std::string::npos);
}

TEST(SplitArgs, SpacesOnly) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Runs of spaces separate and never give empty arguments: in the fourth line the words start at
  // 2 and 6, and the trailing space ends the loop. Quotes are ordinary characters, so the select
  // expression keeps its own.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"-f lavfi", {"-f", "lavfi"}},
      {"  -i  sine=duration=1 ", {"-i", "sine=duration=1"}},
      {"-vf select='lt(mod(n,7),3)'", {"-vf", "select='lt(mod(n,7),3)'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_args(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace quarn::test
