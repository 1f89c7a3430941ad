// The command line of the real program: help, version, a missing media file.
#include <filesystem>

#include "run_quarn.hpp"

namespace {

using quarn_test::run_quarn;

constexpr const char* kHelp =
    "Quarn 0.0.3 \xE2\x80\x94 a minimalist video editor\n\nUsage:\n  quarn [MEDIA_FILE]\n  quarn --version\n  quarn "
    "--help\n";

TEST(CommandLine, HelpAndVersionPrintBeforeAnythingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-h"}, kHelp},
      {{"--help"}, kHelp},
      {{"-V"}, "quarn 0.0.3\n"},
      {{"--version"}, "quarn 0.0.3\n"},
      {{"-V", "/no/such.mp4"}, "quarn 0.0.3\n"},  // only the first argument counts
  };
  for (const auto& c : cases) {
    quarn_test::Sandbox sandbox;
    const auto run = run_quarn(c.args);
    EXPECT_EQ(run.code, 0) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
    // main returns for these arguments before it starts logging or reads settings, so nothing has
    // been written here.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.config())) << c.args[0];
  }
}

// main matches options exactly, case included, so "--HELP" and "-v" are looked up as files like
// any other path.
TEST(CommandLine, AnythingElseIsAMediaPathThatMustExist) {
  for (const std::string arg : {"/no/such.mp4", "--HELP", "-v", "--"}) {
    quarn_test::Sandbox sandbox;
    const auto run = run_quarn({arg, "/also/ignored"});
    EXPECT_EQ(run.code, 1) << arg;
    EXPECT_EQ(run.out, "") << arg;
    EXPECT_EQ(run.err, "quarn: no such file: " + arg + "\n") << arg;
    // Logging starts before the path check and is flushed before the exit, so even this failed run
    // leaves its opening line.
    EXPECT_NE(sandbox.logs().find("Quarn 0.0.3 starting on linux x86_64"), std::string::npos) << arg;
  }
}

}  // namespace
