/*
 * Checks the ffmpeg helpers, largely against real processes: how a command is built, where the
 * program is found, whether it can run, how the libraries' log level is chosen, and how a child's
 * standard error is read, capped and reduced to one line. Settings reach the helpers through
 * environment variables, set for a scope or inside a death test's own process. That separate
 * process matters wherever a result is kept for the life of the process, since an earlier test's
 * value would stay in force.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/availability.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
namespace platform = quarn::platform;
using namespace quarn::ffmpeg;

namespace {

fs::path scratch(const std::string& name) { return quarn::test::program_scratch_dir().fresh_subdir(name); }

// Runs a shell snippet with its standard error piped, returning the pipe.
platform::Child stderr_of(const std::string& script) {
  // The whole script is one argument after -c, so its quotes, pipes and redirections are left to
  // the shell. The caller takes the pipe and waits for the child.
  platform::Command c;
  c.program = "/bin/sh";
  c.arguments({"-c"});
  c.arg(script);
  c.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  EXPECT_TRUE(child);
  return std::move(*child);
}

using EnvGuard = quarn::test::ScopedEnv;

}  // namespace

TEST(FfmpegCommand, BaseArgumentsAndNullStdin) {
  const auto c = ffmpeg_command();
  EXPECT_EQ(c.program, ffmpeg_path().string());
  // With -nostdin and a null standard input ffmpeg can neither wait for keys nor ask a question;
  // -y answers the one about overwriting in advance.
  EXPECT_EQ(c.args, (std::vector<std::string>{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}));
  EXPECT_EQ(c.stdin_mode, platform::Stdio::Null);
  // The same address twice shows that the path is resolved once and then kept.
  EXPECT_EQ(&ffmpeg_path(), &ffmpeg_path());
}

TEST(FfmpegCommand, ArgumentsFollowTheBaseAndNulIsRefused) {
  // No shell splits these, so the space and the empty argument must arrive as they are.
  const std::vector<std::string> good = {"-i", "/tmp/a b.wav", "", "out.mp4"};
  const auto c = ffmpeg_command(good);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->args, (std::vector<std::string>{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                               "/tmp/a b.wav", "", "out.mp4"}));
  EXPECT_EQ(c->stdin_mode, platform::Stdio::Null);
  // The file named up to the NUL is not the one meant; nor may an option hide behind one.
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL, where a plain C string would end. The index counts
  // the caller's arguments from 0, without the five base ones: the path after "-i" is 1, not 6.
  for (const auto& [args, index] : std::vector<std::pair<std::vector<std::string>, std::size_t>>{
           {{"-i", "/tmp/x\0/evil.mp4"s}, 1}, {{"\0-y"s}, 0}, {{"-i", "in.wav", "out.wav\0"s}, 2}}) {
    const auto refused = ffmpeg_command(args);
    ASSERT_FALSE(refused) << index;
    EXPECT_EQ(refused.error().index, index);
    EXPECT_EQ(refused.error().message(),
              "argument " + std::to_string(index) + " for the ffmpeg program holds a NUL byte");
  }
}

TEST(FfmpegCommand, RunsAndOverwritesWithoutAsking) {
  const fs::path out = scratch("run") / "tone.wav";
  { std::ofstream(out) << "old"; }
  auto c = ffmpeg_command();
  c.arguments({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.1", out.c_str()});
  c.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  ASSERT_TRUE(child);
  // The pipe is read to its end before the wait, since a child blocked on a full pipe would never
  // exit. The text also explains a failure below.
  const std::string err = read_ffmpeg_stderr(child->take_stderr(), kStderrLimit);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << err;
  // The old content was 3 bytes, so this size shows that it was replaced: 0.1 s of 16-bit mono at
  // the sine source's default 44100 Hz is about 8820 bytes.
  EXPECT_GT(fs::file_size(out), 1000u);
  EXPECT_TRUE(ffmpeg_available());
}

TEST(FfmpegPath, Resolution) {
  {
    // This calls the resolver itself, because ffmpeg_path() keeps its first answer. The named file
    // need not exist.
    EnvGuard g("QUARN_FFMPEG", "/nowhere/ffmpeg-custom");
    EXPECT_EQ(resolve_ffmpeg_path(), fs::path("/nowhere/ffmpeg-custom"));
  }
  {
    EnvGuard g("QUARN_FFMPEG", " spaced ");
    EXPECT_EQ(resolve_ffmpeg_path(), fs::path(" spaced "));  // taken as it is
  }
  {
    // Empty is ignored; nothing named ffmpeg lies beside the test binary.
    EnvGuard g("QUARN_FFMPEG", "");
    EXPECT_EQ(resolve_ffmpeg_path(), fs::path("ffmpeg"));
  }
}

TEST(FfmpegPath, FolderBesideTheProgramIsPassedOverAndAFileIsTaken) {
  // Copies of the test binary in a fresh folder, so that the folder and the file are
  // looked at beside "our own executable".
  const fs::path dir = scratch("beside");
  const fs::path exe = dir / "probe";
  // In the child, /proc/self/exe names this copy, so the folder searched is the scratch one and
  // not the build's.
  fs::copy_file("/proc/self/exe", exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all);
  fs::create_directories(dir / "ffmpeg");
  const auto run_child = [&] {
    platform::Command c;
    c.program = exe.string();
    // The helper test below is disabled, so the filter alone would not run it.
    c.arguments({"--gtest_filter=FfmpegPath.DISABLED_PrintResolved", "--gtest_also_run_disabled_tests"});
    c.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(c);
    EXPECT_TRUE(child);
    std::string out = *platform::read_to_end(child->stdout_pipe());
    (void)child->wait();
    const auto at = out.find("resolved=");
    // The marker finds the line among the test framework's own output; 9 is its length. For
    // "resolved=ffmpeg\n" at 0 the newline is at 15, and 15 - 0 - 9 gives the 6 characters of
    // "ffmpeg".
    return at == std::string::npos ? std::string() : out.substr(at + 9, out.find('\n', at) - at - 9);
  };
  // The children inherit the environment, where an override could decide the path instead of the
  // folder.
  EnvGuard g("QUARN_FFMPEG", nullptr);
  EXPECT_EQ(run_child(), "ffmpeg");
  // The folder has to go before a file can take its name. That file gets no execute permission, so
  // being a regular file is expected to be enough.
  fs::remove(dir / "ffmpeg");
  { std::ofstream(dir / "ffmpeg") << "#!/bin/sh\n"; }
  EXPECT_EQ(run_child(), (dir / "ffmpeg").string());
}

// Not a check of its own: the test above runs it in a copied binary and reads the printed path.
TEST(FfmpegPath, DISABLED_PrintResolved) { std::printf("resolved=%s\n", resolve_ffmpeg_path().c_str()); }

TEST(FfmpegAvailable, MissingProgramIsFalse) {
  // The threadsafe style starts the binary anew for each statement, while the fast style only
  // forks and would inherit a path already resolved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, because the path is resolved once per process.
  EXPECT_EXIT(
      {
        ::setenv("QUARN_FFMPEG", "/nonexistent/ffmpeg", 1);
        std::exit(ffmpeg_available() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // /bin/false does start but exits with 1, so starting alone does not count as available.
  EXPECT_EXIT(
      {
        ::setenv("QUARN_FFMPEG", "/bin/false", 1);
        std::exit(ffmpeg_available() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The check that does not wait: a program that cannot start answers at once, one that
// runs is polled until it ends, and dropping a check that has not answered ends the
// program (the start-up's quit while `ffmpeg -version` still loads its libraries).
TEST(FfmpegAvailabilityCheck, PollsTheProgramAndEndsItWhenDropped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = scratch("availability");
  const fs::path quick = dir / "quick", failing = dir / "failing", stuck = dir / "stuck";
  { std::ofstream(quick) << "#!/bin/sh\nexit 0\n"; }
  { std::ofstream(failing) << "#!/bin/sh\nexit 3\n"; }
  { std::ofstream(stuck) << "#!/bin/sh\nexec sleep 30\n"; }
  for (const fs::path& p : {quick, failing, stuck}) fs::permissions(p, fs::perms::owner_all);
  // A fresh process each, because the path is resolved once per process.
  const auto answer_of = [](const fs::path& program) {
    ::setenv("QUARN_FFMPEG", program.c_str(), 1);
    AvailabilityCheck check = AvailabilityCheck::start();
    // At most 2000 polls 5 ms apart, about 10 s. An empty poll means still running, so the exit
    // codes tell three ends apart: 10 available, 11 not available, 12 no answer in time.
    for (int i = 0; i < 2000; ++i) {
      if (const auto found = check.poll()) std::exit(*found ? 10 : 11);
      ::usleep(5000);
    }
    std::exit(12);
  };
  EXPECT_EXIT(answer_of(quick), ::testing::ExitedWithCode(10), "");
  EXPECT_EXIT(answer_of(failing), ::testing::ExitedWithCode(11), "");
  EXPECT_EXIT(answer_of("/nonexistent/ffmpeg"), ::testing::ExitedWithCode(11), "");
  // The script uses exec, so the sleep takes over the shell's process and its id. Leaving the
  // inner block drops the check; signal 0 then only asks whether that id still exists.
  EXPECT_EXIT(
      {
        ::setenv("QUARN_FFMPEG", stuck.c_str(), 1);
        pid_t pid = -1;
        {
          AvailabilityCheck check = AvailabilityCheck::start();
          if (check.poll().has_value()) std::exit(1);
          pid = check.pid();
        }
        // Killed and reaped: not even a zombie is left under its id.
        std::exit(pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LibavLog, LevelTable) {
  // Case and surrounding space, Unicode space included, are ignored, but space inside a word is
  // not. Text that names no level gives -8, the libraries' quiet level, and so do "all" and
  // numbers.
  const std::pair<const char*, int> cases[] = {
      {"", -8},      {"all", -8},     {"2", -8},        {"panic", 0},      {"fatal", 8},
      {"error", 16}, {"warn", 24},    {"WARN", 24},     {" Warning ", 24}, {"warning", 24},
      {"info", 32},  {"verbose", 40}, {"debug", 48},    {"trace", 56},     {"\u00a0trace\u3000", 56},
      {"quiet", -8}, {"tracE\n", 56}, {"war ning", -8},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(libav_log_level_from_text(text), level) << '"' << text << '"';
}

TEST(LibavLog, ReadyAppliesTheEnvironmentOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second value, trace, would give 56; staying at 24 shows that only the first call reads the
  // variable.
  EXPECT_EXIT(
      {
        ::setenv("QUARN_LIBAV_LOG", " Warning ", 1);
        const bool ok = libav_ready().has_value();
        const int level = av_log_get_level();
        ::setenv("QUARN_LIBAV_LOG", "trace", 1);
        (void)libav_ready();
        std::exit(ok && level == 24 && av_log_get_level() == 24 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The libraries start at info, 32, so -8 shows that the call sets quiet when the variable is
  // missing.
  EXPECT_EXIT(
      {
        ::unsetenv("QUARN_LIBAV_LOG");
        (void)libav_ready();
        std::exit(av_log_get_level() == -8 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StderrReader, CapAndDiscardNote) {
  struct Case {
    int bytes;
    std::string note;
  };
  // The limit is 16384 bytes: 20000 - 16384 = 3616 are discarded, and exactly 16384 leaves no
  // note.
  for (const Case& c : {Case{20000, "\n[3616 further bytes of output discarded]"}, Case{16384, ""}, Case{0, ""}}) {
    auto child = stderr_of("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' a >&2");
    const std::string text = read_ffmpeg_stderr(child.take_stderr(), kStderrLimit);
    EXPECT_EQ(text, std::string(std::min(c.bytes, 16384), 'a') + c.note) << c.bytes;
    // The excess must still be read: closing the pipe at the limit could end the writer with a
    // broken pipe.
    EXPECT_TRUE(child.wait()->success());
  }
}

TEST(StderrReader, InvalidUtf8BecomesReplacementCharacters) {
  // \377 is never valid, and \342\202 is the start of a three-byte character, so the two bytes
  // together become one replacement.
  auto child = stderr_of("printf 'ok \\377 \\342\\202 end\\n' >&2");
  EXPECT_EQ(read_ffmpeg_stderr(child.take_stderr(), kStderrLimit), "ok \xEF\xBF\xBD \xEF\xBF\xBD end\n");
  // A character cut at the limit is replaced too.
  auto cut = stderr_of("printf 'ab\\342\\202\\254' >&2");
  // The limit counts raw bytes before replacement: 4 of the 5 are kept, "ab" and two of the
  // character's three.
  EXPECT_EQ(read_ffmpeg_stderr(cut.take_stderr(), 4), "ab\xEF\xBF\xBD\n[1 further bytes of output discarded]");
}

TEST(StderrReader, ThreadHandsTheTextOverAtJoin) {
  auto child = stderr_of("echo 'Invalid argument' >&2; exit 3");
  auto reader = spawn_ffmpeg_stderr_reader(child.take_stderr());
  ASSERT_TRUE(reader);
  // Waiting first is possible here because the thread empties the pipe meanwhile.
  auto status = child.wait();
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(reader->get(), "Invalid argument\n");
  EXPECT_EQ(describe_exit(*status), "exit code 3");
}

TEST(StderrReader, RunsOnANamedThread) {
  // The child echoes its standard input to standard error, so the reader stays blocked
  // until we close that input.
  platform::Command c;
  c.program = "/bin/sh";
  c.arguments({"-c", "exec cat >&2"});
  c.stdin_mode = platform::Stdio::Pipe;
  c.stdout_mode = platform::Stdio::Null;
  c.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  ASSERT_TRUE(child);
  auto reader = spawn_ffmpeg_stderr_reader(child->take_stderr());
  ASSERT_TRUE(reader);
  bool named = false;
  // The name may not be visible at once, so the threads are looked through for up to about 1 s.
  for (int tries = 0; tries < 200 && !named; ++tries) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      named |= name == "ffmpeg-stderr";
    }
    if (!named) ::usleep(5000);
  }
  EXPECT_TRUE(named);
  const std::string text = "start\n";
  ASSERT_TRUE(platform::write_all(child->stdin_pipe(), std::as_bytes(std::span(text))));
  // This must come before get(): cat ends only when its input closes, and the reader only when cat
  // ends.
  EXPECT_TRUE(child->wait()->success());  // closes its input first
  EXPECT_EQ(reader->get(), "start\n");
}

TEST(FfmpegStderr, LastErrorLinePassesOverRepeatCountsAndTheDiscardNote) {
  struct Case {
    const char* text;
    const char* line;
  };
  // The cases expect the last line with text after a colon and a space, so "0:1" and a bare ending
  // colon do not count. Without such a line the last one that is not blank, a repeat count or the
  // discard note is taken.
  const Case cases[] = {
      {"av_interleaved_write_frame(): No space left on device\n    Last message repeated 56 times\n"
       "Error writing trailer of a.mp4: No space left on device\nError closing file a.mp4: No space left on device\n",
       "Error closing file a.mp4: No space left on device"},
      {"Unknown encoder 'x'\r\n\r\n", "Unknown encoder 'x'"},
      {"first\n    Last message repeated 3 times", "first"},
      {"one\ntwo\n[200 further bytes of output discarded]", "two"},
      {"\n \n", ""},
      {"", ""},
      // The reason before the lines that only say that ffmpeg failed.
      {"Could not write header for output file #0 (incorrect codec parameters ?): No space left on device\n"
       "Error initializing output stream 0:1 -- \n",
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left on device"},
      {"[mp4 @ 0x5581] Could not find tag for codec pcm_s16le in stream #1\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument\n"
       "Error initializing output stream 0:0 -- \nConversion failed!\n",
       "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument"},
      {"Error opening output file a.mp4.\nError opening output files: Is a directory\nConversion failed!",
       "Error opening output files: Is a directory"},
      // No line names one: the last line, as before.
      {"Error initializing output stream 0:1 -- \nConversion failed!\n", "Conversion failed!"},
      {"ends with a colon: \nConversion failed!", "Conversion failed!"},
  };
  for (const Case& c : cases) EXPECT_EQ(last_error_line(c.text), c.line) << c.text;
}
