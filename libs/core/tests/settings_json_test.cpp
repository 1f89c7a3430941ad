/*
 * Checks how settings are written to JSON and read back, including the older single-purpose files
 * and the list of recent projects. Writing gives one exact text with every key. Reading is looser
 * about shape, as missing keys keep their defaults, unknown keys are skipped and records may be
 * arrays, but a wrong value under a known key fails the whole read. Expected results are built as
 * complete Settings, so a stray change in another key is noticed too.
 */
#include <string>

#include <gtest/gtest.h>

#include "quarn/core/settings/reading.hpp"
#include "quarn/core/settings/settings.hpp"

namespace quarn::core::settings {
namespace {

// The exact text of default settings, so a new key or a changed default has to be entered here as
// well. Folders that are not set appear as null, and budget_bytes is 25 * 1024^3.
constexpr std::string_view kDefaultText = R"({
  "version": 1,
  "preview": "Auto",
  "proxy": {
    "quality": "Medium",
    "gop": 10,
    "chunk_secs": 60,
    "lookahead": 2,
    "decimation_threshold": 4.0
  },
  "cache": {
    "dir": null,
    "budget_bytes": 26843545600
  },
  "scrub_memory": "Standard",
  "caption_model": "small.en",
  "paths": {
    "last_project_dir": null,
    "last_import_dir": null,
    "last_export_dir": null
  },
  "update": {
    "check_on_startup": true
  },
  "window": {
    "start_maximized": true,
    "custom_titlebar": true
  }
})";

// Every field differs from its default, so one the writer or reader forgets breaks the round trip.
// A new setting needs a value here to be covered.
Settings every_key_changed() {
  Settings s;
  s.version = 0;
  s.preview = PreviewResolution::Quarter;
  // The integers sit at the ends of their ranges: the largest 32-bit gop, the smallest signed
  // 64-bit chunk_secs and the largest unsigned 64-bit lookahead. The smallest is written as a
  // subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
  s.proxy = {ProxyQuality::Full, 4294967295u, -9223372036854775807 - 1, 18446744073709551615ull, 0.62f};
  s.cache = {std::filesystem::path("/media/cache \"q\""), 0};
  s.scrub_memory = ScrubMemory::Large;
  s.caption_model = "base.en\u00e9";
  s.paths = {std::filesystem::path("/p"), std::filesystem::path(""), std::filesystem::path("C:\\x\\y")};
  s.update.check_on_startup = false;
  s.window = {false, false};
  return s;
}

TEST(SettingsJson, DefaultsAreWrittenWithEveryKeyInOrder) {
  const auto text = Settings{}.to_json();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kDefaultText);
  auto back = read_settings_json(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, Settings{});
}

TEST(SettingsJson, EveryKeyRoundTrips) {
  const Settings original = every_key_changed();
  const auto text = original.to_json();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"decimation_threshold\": 0.62"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"chunk_secs\": -9223372036854775808"), std::string::npos);
  auto back = read_settings_json(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, original);
  // An empty path is a set value and is written as "", which must not come back as the null of an
  // unset folder.
  EXPECT_EQ(back->paths.last_import_dir, std::filesystem::path(""));
  // Writing what was read gives the same text again, so repeated load and save does not drift.
  EXPECT_EQ(back->to_json(), text);
}

TEST(SettingsJson, PathThatIsNotUtf8FailsTheWholeSerialisation) {
  Settings s;
  // JSON text is UTF-8 and cannot hold this byte. Replacing it would name a different folder, so
  // no text is produced at all.
  s.paths.last_export_dir = std::filesystem::path("/films/\xff");
  const auto text = s.to_json();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");
}

struct Accepted {
  const char* text;
  Settings expected;
};

// Builds expected settings from the defaults plus the one change passed in.
Settings with(auto change) {
  Settings s;
  change(s);
  return s;
}

TEST(SettingsJson, FolderHoldingNulIsLeftUnset) {
  // "/tmp/x\u0000/evil" must not become the folder /tmp/x.
  const auto s = read_settings_json(R"({"cache": {"dir": "/tmp/x\u0000/evil"},
                                        "paths": {"last_project_dir": "/p\u0000q", "last_import_dir": "/ok"}})");
  // The read succeeds as a whole: the two folders holding NUL stay unset and the good one beside
  // them is kept.
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE(s->cache.dir);
  EXPECT_FALSE(s->paths.last_project_dir);
  EXPECT_EQ(s->paths.last_import_dir, std::filesystem::path("/ok"));
}

TEST(SettingsJson, TolerantFormsThatRead) {
  // An array fills the fields in their written order and the rest keep defaults: [1, "Half"] gives
  // version 1 and preview Half. A variant may also be an object with its name as the key and null
  // as the value. Unknown keys may repeat, unlike known ones.
  const Accepted cases[] = {
      {"{}", Settings{}},
      {"[]", Settings{}},
      {" \t\r\n{}\n", Settings{}},
      {R"({"proxy": {"quality": "High"}})", with([](Settings& s) { s.proxy.quality = ProxyQuality::High; })},
      {R"([1, "Half"])", with([](Settings& s) { s.preview = PreviewResolution::Half; })},
      {R"({"proxy": ["Low", 3]})", with([](Settings& s) {
         s.proxy.quality = ProxyQuality::Low;
         s.proxy.gop = 3;
       })},
      {R"({"cache": {"dir": null}})", Settings{}},
      {R"({"cache": {"dir": ""}})", with([](Settings& s) { s.cache.dir = std::filesystem::path(); })},
      {R"({"scrub_memory": {"Large": null}})", with([](Settings& s) { s.scrub_memory = ScrubMemory::Large; })},
      {R"({"version": 0})", with([](Settings& s) { s.version = 0; })},
      {R"({"version": 2})", with([](Settings& s) { s.version = 2; })},  // the store ignores it
      {R"({"proxy": {"chunk_secs": -5, "decimation_threshold": 5}})", with([](Settings& s) {
         // The sign of chunk_secs is not checked by the reader, and a whole number is accepted for
         // the float threshold.
         s.proxy.chunk_secs = -5;
         s.proxy.decimation_threshold = 5.0f;
       })},
      {R"({"extra": {"a": [1, {"b": [[[null]]]}]}, "extra": 1, "window": {"x": true, "custom_titlebar": false}})",
       with([](Settings& s) { s.window.custom_titlebar = false; })},
      {R"({"paths": {"last_import_dir": "/in"}, "caption_model": "tiny"})", with([](Settings& s) {
         s.paths.last_import_dir = "/in";
         s.caption_model = "tiny";
       })},
      {R"({"update": [false]})", with([](Settings& s) { s.update.check_on_startup = false; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_settings_json(c.text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(SettingsJson, MalformedInputFailsTheWholeRead) {
  // One bad value anywhere is enough to lose the whole record, so no half-read settings come out.
  // The number cases sit just outside their types: 4294967296 is one more than 32 bits hold, and
  // 9223372036854775808 one more than signed 64 bits hold. Integers must also be written without a
  // fraction or exponent, so 1.0 and 1e3 are refused.
  const char* cases[] = {
      "",
      " \n\t",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "{} x",            // trailing text
      "{}{}",            // a second record
      "null",
      "\"Auto\"",
      R"(["Half"])",                                             // the first element is the version
      R"([1, "Auto", {}, {}, "Standard", "m", {}, {}, {}, 5])",  // one field too many
      R"({"preview": "half"})",                                  // case counts
      R"({"preview": "Eighth"})",
      R"({"preview": 2})",
      R"({"preview": {"Half": 1}})",
      R"({"preview": {"Half": null, "Full": null}})",
      R"({"paths": null})",
      R"({"caption_model": null})",
      R"({"version": -1})",
      R"({"version": 4294967296})",
      R"({"version": 1.0})",
      R"({"proxy": {"gop": 10.5}})",
      R"({"proxy": {"lookahead": -1}})",
      R"({"proxy": {"chunk_secs": 9223372036854775808}})",
      R"({"proxy": {"decimation_threshold": null}})",
      R"({"proxy": {"decimation_threshold": "4"}})",
      R"({"update": {"check_on_startup": 1}})",
      R"({"window": {"start_maximized": "true"}})",
      R"({"cache": {"dir": 5}})",
      R"({"cache": {"budget_bytes": 1e3}})",
      R"({"preview": "Full", "preview": "Half"})",  // repeated key
      R"({"proxy": {"gop": 1, "gop": 1}})",         // repeated inside a section
      R"({"window": [true, true, true]})",
      R"({"proxy": [1, 2],})",
  };
  for (const char* text : cases) {
    auto read = read_settings_json(text);
    EXPECT_FALSE(read) << "read: " << text;
    if (!read) {
      EXPECT_FALSE(read.error().message().empty());
    }
  }
}

TEST(SettingsJson, ValuesOfUnknownKeysNeedOnlyBeWellFormed) {
  // 300 levels are far more than the reader allows under a key it reads, so these texts pass only
  // if unknown values are skipped without that limit.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const Settings expected = with([](Settings& s) {
    s.preview = PreviewResolution::Half;
    s.proxy.gop = 7;
  });
  // The unknown key is tried at the top level and inside a section, with known keys after it to
  // show that reading picks up at the right place. The last text has lone surrogates, which are
  // tolerated in skipped strings.
  for (const std::string& text :
       {R"({"preview": "Half", "later": )" + deep + R"(, "proxy": {"gop": 7}})",
        R"({"preview": "Half", "proxy": {"gop": 7, "later": )" + deep + "}}",
        std::string(R"({"note": "\uD800", "preview": "Half", "proxy": {"x": ["\uDFFF"], "gop": 7}})")}) {
    auto read = read_settings_json(text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, expected);
  }
  // The older proxy record skips unknown values in the same way.
  EXPECT_EQ(read_legacy_proxy_json(R"({"gop": 5, "later": )" + deep + "}")->gop, 5u);

  // Under a key that is read, the same value is refused as before.
  for (const std::string& text : {R"({"proxy": )" + deep + "}", R"({"proxy": {"quality": )" + deep + "}}",
                                  std::string(R"({"caption_model": "\uD800"})"), "[1, " + deep + "]"}) {
    auto read = read_settings_json(text);
    ASSERT_FALSE(read) << text.substr(0, 30);
  }
  // The brackets start at column 11, so column 137 is the 127th of them. With the outer brace that
  // is the 128th open level, where the reader stops.
  EXPECT_EQ(read_settings_json(R"({"proxy": )" + deep + "}").error().message(),
            "recursion limit exceeded at line 1 column 137");
}

TEST(SettingsJson, ErrorsNameTheFaultAndWhere) {
  auto dup = read_settings_json("{\n  \"preview\": \"Full\",\n  \"preview\": \"Half\"\n}");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().detail.find("duplicate field `preview`"), std::string::npos) << dup.error().message();
  // Lines count from 1, and the position is that of the second preview key, not the first.
  EXPECT_EQ(dup.error().position.line, 3u);
  auto variant = read_settings_json(R"({"preview": "half"})");
  ASSERT_FALSE(variant);
  // The message lists the accepted names in order, so adding or renaming a variant changes this
  // text.
  EXPECT_NE(variant.error().detail.find("unknown variant `half`, expected one of `Auto`, `Full`, `Half`, `Quarter`"),
            std::string::npos)
      << variant.error().message();
}

TEST(SettingsJson, LegacyFiles) {
  EXPECT_EQ(read_legacy_preview_json("\"Quarter\""), PreviewResolution::Quarter);
  EXPECT_FALSE(read_legacy_preview_json("\"quarter\""));
  EXPECT_EQ(read_legacy_proxy_quality_json("\"Low\"\n"), ProxyQuality::Low);
  // The two proxy readers refuse each other's form: a bare string is a quality and not a record,
  // and an object is a record and not a quality.
  EXPECT_FALSE(read_legacy_proxy_json("\"Low\""));
  // Fields absent from the older record take the current defaults, here Medium, 60, 2 and 4.0.
  EXPECT_EQ(read_legacy_proxy_json(R"({"gop": 5})"), (ProxySettings{ProxyQuality::Medium, 5, 60, 2, 4.0f}));
  EXPECT_EQ(read_legacy_proxy_json(R"(["Off", 1, 2, 3, 0.5])"), (ProxySettings{ProxyQuality::Off, 1, 2, 3, 0.5f}));
  EXPECT_FALSE(read_legacy_proxy_quality_json(R"({"gop": 5})"));
}

TEST(SettingsJson, RecentsList) {
  EXPECT_EQ(read_recents_json("[]"), std::vector<std::string>{});
  EXPECT_EQ(read_recents_json(R"(["/a", "/b"])"), (std::vector<std::string>{"/a", "/b"}));
  // The list is read whole or not at all: a single null among good paths fails it.
  for (const char* bad : {"[1, 2]", "{}", "not json", "[\"/a\"] []", "[\"/a\", null]"}) {
    EXPECT_FALSE(read_recents_json(bad)) << bad;
  }
}

TEST(SettingsNames, VariantNamesLabelsAndBudgets) {
  // variant_name gives the spelling stored in the file, while display_label gives a separate text,
  // so a label can change without affecting saved settings.
  EXPECT_EQ(variant_name(PreviewResolution::Half), "Half");
  EXPECT_EQ(display_label(PreviewResolution::Quarter), "1/4");
  EXPECT_EQ(display_label(ProxyQuality::Low), "360p");
  EXPECT_EQ(display_label(ProxyQuality::Full), "1080p");
  // The budgets are 192, 384 and 768 MiB, doubling at each step.
  EXPECT_EQ(scrub_memory_bytes(ScrubMemory::Small), 201326592u);
  EXPECT_EQ(scrub_memory_bytes(ScrubMemory::Standard), 402653184u);
  EXPECT_EQ(scrub_memory_bytes(ScrubMemory::Large), 805306368u);
}

}  // namespace
}  // namespace quarn::core::settings
