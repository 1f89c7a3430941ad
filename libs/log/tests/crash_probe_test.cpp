// Runs the crash probe, which dies in each way the crash hook covers, and reads back
// the run log and the crash report it left.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quarn/log/crash.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "test_dir.hpp"

namespace quarn::log {
namespace {

using testing::read_file;
using testing::TestDir;

struct ProbeCase {
  const char* mode;
  const char* filter;  // QUARN_LOG for the probe, nullptr for unset
  int signal;          // 0: exits with `code`
  int code;
  const char* thread;
  const char* message;  // the report's message begins with it
  const char* location_file;
  const char* frame;  // a function the stack must name
};

using quarn::test::ScopedEnv;

TEST(CrashProbe, EachWayToDieLeavesTheLineAndOneReport) {
  const ProbeCase cases[] = {
      {"null-pointer", nullptr, SIGSEGV, 0, "quarn-decode",
       "fatal signal SIGSEGV (invalid memory access) at address 0x0", "crash_probe.cpp", "write_through_null_pointer"},
      {"stack-overflow", nullptr, SIGSEGV, 0, "quarn-deep",
       "fatal signal SIGSEGV (invalid memory access) at address 0x", "crash_probe.cpp", "recurse_forever"},
      {"abort", nullptr, SIGABRT, 0, "main", "fatal signal SIGABRT (abort)", "crash_probe.cpp", "abort_now"},
      {"worker-throw", nullptr, 0, 0, "quarn-ingest", "decoder exploded at frame 7", "crash_probe.cpp",
       "decode_something"},
      {"main-throw", nullptr, SIGABRT, 0, "main", "main gave up on ~/Videos/a.mp4", "crash_probe.cpp",
       "throw_from_main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TestDir dir;
    ScopedEnv env;
    env.set("QUARN_LOG", c.filter);
    env.set("QUARN_LOG_STDERR", nullptr);
    env.set("USERPROFILE", nullptr);
    env.set("HOME", "/home/probe-user");
    platform::Command cmd{QUARN_CRASH_PROBE, {c.mode, dir.path().string()}};
    cmd.stdout_mode = platform::Stdio::Null;
    cmd.stderr_mode = platform::Stdio::Null;
    const auto status = platform::run(cmd);
    ASSERT_TRUE(status.has_value()) << status.error().message();
#if defined(QUARN_SANITIZED_TREE)
    // The sanitizer's own handler runs after ours (it was there first) and exits with 1.
    EXPECT_EQ(status->success(), c.signal == 0);
#else
    EXPECT_EQ(status->signal, c.signal);
#endif
    if (c.signal == 0) {
      EXPECT_EQ(status->code, c.code);
    }

    const auto logs = list_run_logs(dir.path() / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = read_file(logs[0]);
    const auto reports = list_crash_reports(dir.path() / "reports");
    ASSERT_EQ(reports.size(), 1u);

    const std::string panic_prefix = std::string("ERROR quarn::panic: panic in thread '") + c.thread + "' at ";
    EXPECT_NE(log.find(panic_prefix), std::string::npos) << log;
    EXPECT_LT(log.find(std::string("INFO  quarn_probe: probe started: ") + c.mode), log.find(panic_prefix));
    EXPECT_NE(log.find(std::string(c.location_file) + ":"), std::string::npos) << log;
    EXPECT_NE(log.find("crash report written to " + reports[0].string() + "\n"), std::string::npos) << log;
    if (std::string_view(c.mode) == "worker-throw") {
      EXPECT_NE(log.find("ERROR quarn::failure: A background worker stopped unexpectedly: quarn-ingest\n"),
                std::string::npos);
      EXPECT_NE(log.find("probe carried on"), std::string::npos);
    }

    const auto report = nlohmann::ordered_json::parse(read_file(reports[0]));
    EXPECT_EQ(report["schema_version"], 1);
    EXPECT_EQ(report["kind"], "panic");
    EXPECT_EQ(report["app_version"], "0.0.3");
    EXPECT_EQ(report["thread"], c.thread);
    EXPECT_TRUE(report["message"].get<std::string>().starts_with(c.message)) << report["message"];
    EXPECT_EQ(report["run_log"], logs[0].string());
    EXPECT_EQ(reports[0].filename().string(), report["id"].get<std::string>() + ".json");
    const std::string file = report["location"]["file"];
    EXPECT_TRUE(file.ends_with(c.location_file)) << file;
    EXPECT_GT(report["location"]["line"].get<int>(), 0);
    const std::string stack = report["backtrace"];
    EXPECT_NE(stack.find(c.frame), std::string::npos) << stack;
    EXPECT_NE(stack.find(std::string(c.location_file) + ":"), std::string::npos) << stack;
    // The panic line is the last breadcrumb; the probe's first line came before it.
    const auto& crumbs = report["breadcrumbs"];
    ASSERT_GE(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0]["message"], std::string("probe started: ") + c.mode);
    EXPECT_EQ(crumbs.back()["target"], "quarn::panic");
    EXPECT_TRUE(
        crumbs.back()["message"].get<std::string>().starts_with(std::string("panic in thread '") + c.thread + "' at "));
    EXPECT_EQ(report["facts"], (nlohmann::ordered_json{{"build.channel", "stable"}, {"ffmpeg", "/usr/bin/ffmpeg"}}));
  }
}

TEST(CrashProbe, PanicLineFilteredOutStillWritesTheReport) {
  for (const char* mode : {"worker-throw", "null-pointer"}) {
    SCOPED_TRACE(mode);
    TestDir dir;
    ScopedEnv env;
    env.set("QUARN_LOG", "warn,quarn=info,quarn::panic=off");
    env.set("HOME", "/home/probe-user");
    platform::Command cmd{QUARN_CRASH_PROBE, {mode, dir.path().string()}};
    cmd.stdout_mode = platform::Stdio::Null;
    cmd.stderr_mode = platform::Stdio::Null;
    ASSERT_TRUE(platform::run(cmd).has_value());
    const auto logs = list_run_logs(dir.path() / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = read_file(logs[0]);
    EXPECT_EQ(log.find("quarn::panic"), std::string::npos) << log;
    EXPECT_NE(log.find("probe started"), std::string::npos);
    const auto reports = list_crash_reports(dir.path() / "reports");
    ASSERT_EQ(reports.size(), 1u);
    const auto report = nlohmann::ordered_json::parse(read_file(reports[0]));
    for (const auto& crumb : report["breadcrumbs"]) EXPECT_NE(crumb["target"], "quarn::panic");
  }
}

TEST(CrashProbe, BeforeStartUpRecordsGoToStandardErrorOnlyWhenAsked) {
  for (const char* echo : {"1", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(echo ? echo : "<unset>");
    TestDir dir;
    ScopedEnv env;
    env.set("QUARN_LOG", nullptr);
    env.set("QUARN_LOG_STDERR", echo);
    platform::Command cmd{QUARN_CRASH_PROBE, {"before-start", dir.path().string()}};
    cmd.stdout_mode = platform::Stdio::Null;
    cmd.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(cmd);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const auto err = platform::read_to_end(child->stderr_pipe());
    ASSERT_TRUE(err.has_value());
    const auto status = child->wait();
    ASSERT_TRUE(status.has_value() && status->success());
    if (echo != nullptr) {
      EXPECT_NE(err->find("Z INFO  quarn_probe: before start-up 1\n"), std::string::npos) << *err;
      EXPECT_NE(err->find("Z WARN  other: foreign warning\n"), std::string::npos) << *err;
      EXPECT_EQ(err->find("too verbose"), std::string::npos);
      EXPECT_EQ(err->find("foreign info"), std::string::npos);
    } else {
      EXPECT_EQ(*err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
  }
}

}  // namespace
}  // namespace quarn::log
