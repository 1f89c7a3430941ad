// The test-support library on real folders, the real environment and the real ffmpeg.

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  EXPECT_EQ(dir.fresh_subdir("media"), sub);
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_TRUE(fs::is_empty(sub));
}

TEST(ScratchDir, ProgramFolderIsOneFolder) {
  EXPECT_EQ(&program_scratch_dir(), &program_scratch_dir());
  EXPECT_TRUE(fs::is_directory(program_scratch_dir().path()));
}

TEST(ScopedEnv, PutsBackTheFirstValueOfEachName) {
  ::setenv("QUARN_SCOPED_A", "before", 1);
  ::unsetenv("QUARN_SCOPED_B");
  {
    ScopedEnv env;
    env.set("QUARN_SCOPED_A", "one").set("QUARN_SCOPED_A", "two").set("QUARN_SCOPED_B", "new");
    EXPECT_STREQ(std::getenv("QUARN_SCOPED_A"), "two");
    env.unset("QUARN_SCOPED_A");
    EXPECT_EQ(std::getenv("QUARN_SCOPED_A"), nullptr);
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
  EXPECT_GT(fs::file_size(out), 1600u);
}

TEST(MakeMedia, FailureCarriesWhatFfmpegSaid) {
  ScratchDir dir;
  auto made = make_media({"-f", "lavfi", "-i", "nosuchsource=x", (dir / "out.wav").string()});
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message().find("exited with"), std::string::npos) << made.error().message();
  EXPECT_NE(made.error().message().find("nosuchsource"), std::string::npos) << made.error().message();
}

// A full standard error must not stall a run whose standard output is being read.
TEST(RunFfmpeg, KeepsBothOutputs) {
  auto run = run_ffmpeg({"-nostdin", "-hide_banner", "-nostats", "-f", "lavfi", "-i",
                         "sine=duration=60:sample_rate=8000", "-af", "ebur128", "-f", "s16le", "-"});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.success()) << run->err;
  EXPECT_EQ(run->out.size(), 60u * 8000u * 2u);
  EXPECT_GT(run->err.size(), 65536u);
  EXPECT_NE(run->err.find("Summary:"), std::string::npos);
}

TEST(SplitArgs, SpacesOnly) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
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
