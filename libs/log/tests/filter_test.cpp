/*
 * Checks how filter text becomes a default limit plus a list of directives, and how that filter
 * then judges a target. The parser is driven with literal strings first, and the environment
 * readers are then compared with filters parsed from the text they should be equal to. The
 * environment tests go through a fixture, since they change variables shared by the whole process.
 */
#include "quarn/log/filter.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "quarn/testing/scoped_env.hpp"

namespace quarn::log {
namespace {

struct FilterCase {
  const char* text;
  LevelLimit default_limit;
  // Listed in the order the parser keeps them, longest name first and equal lengths by bytes,
  // because the comparison is sensitive to order.
  std::vector<LogDirective> directives;
};

TEST(LogFilter, ParsesTheDocumentedTable) {
  // A bare word that is a level sets the default, and any other bare word is a target at trace. An
  // entry with an empty name or an unknown level is dropped without spoiling the rest. When a
  // target is repeated the first entry stays: `quarn=debug,quarn=error` gives debug.
  const FilterCase cases[] = {
      {"", LevelLimit::warn, {}},
      {"   ", LevelLimit::warn, {}},
      {"warn,quarn=info", LevelLimit::warn, {{"quarn", LevelLimit::info}}},
      {"debug", LevelLimit::debug, {}},
      {"quarn=trace, quarn_audio = off ,,info",
       LevelLimit::info,
       {{"quarn_audio", LevelLimit::off}, {"quarn", LevelLimit::trace}}},
      {"info,warn", LevelLimit::warn, {}},
      {"quarn=verbose", LevelLimit::warn, {}},
      {"=debug", LevelLimit::warn, {}},
      {"quarn_audio", LevelLimit::warn, {{"quarn_audio", LevelLimit::trace}}},
      {"WARNING", LevelLimit::warn, {}},
      {",", LevelLimit::warn, {}},
      {"0", LevelLimit::warn, {{"0", LevelLimit::trace}}},
      {"quarn=debug,quarn=error", LevelLimit::warn, {{"quarn", LevelLimit::debug}}},
      // Equal lengths sort by bytes; the first "=" splits; the name is trimmed.
      {"b=info,a=error,abc=debug",
       LevelLimit::warn,
       {{"abc", LevelLimit::debug}, {"a", LevelLimit::error}, {"b", LevelLimit::info}}},
      {" x = a=b ", LevelLimit::warn, {}},
      {"\xc2\xa0trace\xe2\x80\x83", LevelLimit::trace, {}},  // no-break and em spaces trimmed
      {"Quarn=OFF", LevelLimit::warn, {{"Quarn", LevelLimit::off}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LogFilter f = LogFilter::parse(c.text);
    EXPECT_EQ(f.default_limit, c.default_limit);
    EXPECT_EQ(f.directives, c.directives);
  }
}

TEST(LogFilter, LongestBytePrefixDecides) {
  const LogFilter f = LogFilter::parse("quarn=info,quarn_audio=off,error");
  EXPECT_EQ(f.level_for("quarn_audio::output"), LevelLimit::off);
  EXPECT_EQ(f.level_for("quarn::panic"), LevelLimit::info);
  // Prefixes are compared by bytes, not by module, so `quarnish` falls under `quarn`. `qua` is
  // shorter than either name and gets the default.
  EXPECT_EQ(f.level_for("quarnish"), LevelLimit::info);
  EXPECT_EQ(f.level_for("qua"), LevelLimit::error);
  EXPECT_EQ(f.level_for("other::x"), LevelLimit::error);
  EXPECT_TRUE(f.admits(Level::info, "quarn::panic"));
  EXPECT_FALSE(f.admits(Level::debug, "quarn::panic"));
  // `off` refuses even errors, although the shorter `quarn` directive would admit them.
  EXPECT_FALSE(f.admits(Level::error, "quarn_audio::output"));
  // The loosest limit among the default `error` and the directives `info` and `off`.
  EXPECT_EQ(f.most_verbose(), LevelLimit::info);
}

TEST(LogFilter, LevelNames) {
  // Case and outer spaces are ignored. Numbers, unknown words and a space inside the word give no
  // level, not a fallback.
  const std::pair<const char*, std::optional<LevelLimit>> cases[] = {
      {"off", LevelLimit::off},      {"ERROR", LevelLimit::error}, {" Warn ", LevelLimit::warn},
      {"warning", LevelLimit::warn}, {"info", LevelLimit::info},   {"DeBuG", LevelLimit::debug},
      {"trace", LevelLimit::trace},  {"", std::nullopt},           {"  ", std::nullopt},
      {"verbose", std::nullopt},     {"5", std::nullopt},          {"inf o", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_log_level(text), want);
  }
}

// Restores the two variables the environment readers look at.
class EnvGuard : public ::testing::Test {
 protected:
  void set(const char* name, const char* value) { env_.set(name, value); }
  quarn::test::ScopedEnv env_;
};

using LogEnv = EnvGuard;

TEST_F(LogEnv, FilterAndEchoFromEnvironment) {
  struct Case {
    const char* log;
    const char* log_stderr;
    LogFilter filter;
    bool echo;
  };
  const LogFilter dflt = LogFilter::parse("warn,quarn=info");
  // A null pointer stands for an unset variable. In these rows the echo is on once either variable
  // holds something other than an empty text or `0`. The filter is decided separately: `0` in
  // `QUARN_LOG` asks for no echo, yet still parses as a target named `0`.
  const Case cases[] = {
      {nullptr, nullptr, dflt, false},
      {"", nullptr, dflt, false},
      {"   ", nullptr, dflt, true},  // default filter, yet the raw value asks for the echo
      {"0", nullptr, LogFilter::parse("0"), false},
      {"0", "1", LogFilter::parse("0"), true},
      {nullptr, "0", dflt, false},
      {nullptr, "yes", dflt, true},
      {"debug", nullptr, LogFilter::parse("debug"), true},
      {"\xff\xfe", nullptr, dflt, true},  // not UTF-8: default filter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.log ? c.log : "<unset>") << " / "
                                      << (c.log_stderr ? c.log_stderr : "<unset>"));
    set("QUARN_LOG", c.log);
    set("QUARN_LOG_STDERR", c.log_stderr);
    EXPECT_EQ(LogFilter::from_env(), c.filter);
    EXPECT_EQ(echo_from_env(), c.echo);
  }
}

}  // namespace
}  // namespace quarn::log
