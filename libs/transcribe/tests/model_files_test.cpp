// The speech-model catalogue, the model files' installed test and sizes, deletion,
// the error texts and the caption-model fallback.
#include "quarn/transcribe/models/model_files.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "quarn/log/logger.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::transcribe {
namespace {

namespace fs = std::filesystem;

// Creates the file, or cuts an existing one, and fills it with `bytes` copies of 'm'; 0 leaves an
// empty file. The parent folder must exist, since ofstream does not create it.
void write_file(const fs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'm');
}

TEST(SpeechModelCatalogue, FourEntriesInDisplayOrder) {
  const struct {
    std::string_view id, label;
    std::uint64_t size;
    float speed;
    bool multilingual;
  } want[] = {
      {"tiny.en", "Tiny (English)", 77'704'715, 14.5f, false},
      {"base.en", "Base (English)", 147'964'211, 6.9f, false},
      {"small.en", "Small (English)", 487'614'201, 2.2f, false},
      {"large-v3-turbo-q5_0", "Turbo (multilingual, slow)", 574'041'195, 0.39f, true},
  };
  const auto catalogue = speech_model_catalogue();
  // Fatal on a mismatch, because the loop below uses the catalogue's index in `want` as well.
  ASSERT_EQ(catalogue.size(), std::size(want));
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].id, want[i].id);
    EXPECT_EQ(catalogue[i].label, want[i].label);
    EXPECT_EQ(catalogue[i].size_bytes, want[i].size);
    // Exact float equality works here because both sides come from a decimal constant rounded to
    // float, with no arithmetic between.
    EXPECT_EQ(catalogue[i].speed, want[i].speed);
    EXPECT_EQ(catalogue[i].multilingual, want[i].multilingual);
    EXPECT_TRUE(is_sha256_text(catalogue[i].sha256)) << catalogue[i].id;
    // Compares addresses, not contents: the lookup must give the catalogue's own entry. The
    // catalogue therefore has to be a view of one lasting table; returning a fresh copy on each
    // call would break this.
    EXPECT_EQ(find_speech_model(want[i].id), &catalogue[i]);
  }
  EXPECT_EQ(default_speech_model().id, "small.en");
  EXPECT_EQ(default_speech_model().id, kDefaultSpeechModelId);
  EXPECT_EQ(find_speech_model("Small.en"), nullptr) << "ids are case-sensitive";
  EXPECT_EQ(find_speech_model(""), nullptr);
  EXPECT_TRUE(speech_model_base_url().starts_with("https://"));
}

TEST(SpeechModelCatalogue, DigestTexts) {
  // The zero byte checks that each byte keeps two digits: 00, ab, ff give "00abff", not "0abff".
  const std::byte bytes[] = {std::byte{0x00}, std::byte{0xab}, std::byte{0xff}};
  EXPECT_EQ(hex_lower(bytes), "00abff");
  EXPECT_EQ(hex_lower({}), "");
  // A digest text is exactly 64 lower-case hex digits. The refusals change one thing each: the
  // case, the length (63), and a single last character outside 0-9 and a-f.
  EXPECT_TRUE(is_sha256_text(std::string(64, 'a')));
  EXPECT_FALSE(is_sha256_text(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_text(std::string(63, '0')));
  EXPECT_FALSE(is_sha256_text(std::string(63, '0') + "g"));
}

TEST(ModelErrorText, SixTexts) {
  // Whole messages are compared, so a change of wording shows up here. The tail of the io text
  // comes from the std::error_code, in the C library's words for a full disk on Linux.
  const struct {
    ModelError error;
    std::string text;
  } cases[] = {
      {ModelError::unknown_model("big"), "unknown model big"},
      {ModelError::not_downloaded("tiny.en"), "model tiny.en is not downloaded"},
      {ModelError::download("HTTP 404"), "download failed: HTTP 404"},
      {ModelError::checksum_mismatch("tiny.en", "aa", "bb"), "tiny.en: checksum mismatch \u2014 expected aa, got bb"},
      {ModelError::io("write", "/m/x.part-1", std::make_error_code(std::errc::no_space_on_device)),
       "io: could not write /m/x.part-1: No space left on device"},
      {ModelError::cancelled(), "cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

class ModelFiles : public ::testing::Test {
 protected:
  test::ScratchDir dir{"model-files"};
  // Declared after `dir` because members are initialised in declaration order and this one needs
  // the scratch folder to exist.
  fs::path models = dir.fresh_subdir("models");
  // The four references are taken by position, so they depend on the display order checked above.
  // They also outlive the object speech_model_catalogue() returns, so the entries need storage
  // that lasts through the test.
  const SpeechModelSpec& tiny = speech_model_catalogue()[0];
  const SpeechModelSpec& base = speech_model_catalogue()[1];
  const SpeechModelSpec& small = speech_model_catalogue()[2];
  const SpeechModelSpec& turbo = speech_model_catalogue()[3];
};

TEST_F(ModelFiles, OnlyANonEmptyRegularFileIsInstalled) {
  EXPECT_EQ(speech_model_path(models, tiny), models / "ggml-tiny.en.bin");
  // Each catalogue entry gets a different state on disk: tiny an empty file, base a folder, small
  // a symlink, turbo a regular file with content. Only the last may count as installed.
  write_file(speech_model_path(models, tiny), 0);         // empty
  fs::create_directory(speech_model_path(models, base));  // a folder
  write_file(dir / "elsewhere.bin", 100);
  // The link's target is a regular file of 100 bytes, so a check that follows links would report
  // small as installed. The test must look at the link itself.
  fs::create_symlink(dir / "elsewhere.bin", speech_model_path(models, small));  // a link to a real file
  write_file(speech_model_path(models, turbo), 1234);

  const auto rows = speech_model_rows(models);
  ASSERT_EQ(rows.size(), 4u);
  // In catalogue order: tiny, base, small, turbo. Rows, status and disk size are all held against
  // this one table, so the three ways of asking cannot disagree.
  const bool installed[] = {false, false, false, true};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, speech_model_catalogue()[i]);
    EXPECT_EQ(rows[i].second, installed[i]) << rows[i].first.id;
    EXPECT_EQ(speech_model_status(models, rows[i].first), installed[i]) << rows[i].first.id;
    EXPECT_EQ(speech_model_disk_size(models, rows[i].first).has_value(), installed[i]) << rows[i].first.id;
  }
  EXPECT_EQ(speech_model_disk_size(models, turbo)->second, 1234u);
  // Only turbo's 1234 bytes count; the 100 bytes behind the symlink add nothing.
  EXPECT_EQ(installed_models_bytes(models), 1234u);
  // Overwrites the empty file, which makes tiny installed: 1234 + 10 = 1244.
  write_file(speech_model_path(models, tiny), 10);
  EXPECT_EQ(installed_models_bytes(models), 1244u);
  // A missing folder counts as no models, not as an error.
  EXPECT_EQ(installed_models_bytes(dir / "no-such-folder"), 0u);
}

TEST_F(ModelFiles, PickNamesTheInstalledModelOrSaysWhy) {
  write_file(speech_model_path(models, base), 5);
  EXPECT_EQ(pick_speech_model(models, "base.en"), speech_model_path(models, base));
  // The kinds differ by where the lookup stops: "" and "huge.en" are not in the catalogue, while
  // "tiny.en" is but has no file in the folder.
  const struct {
    std::string id;
    ModelError::Kind kind;
  } refused[] = {{"", ModelError::Kind::UnknownModel},
                 {"huge.en", ModelError::Kind::UnknownModel},
                 {"tiny.en", ModelError::Kind::NotDownloaded}};
  for (const auto& c : refused) {
    const auto picked = pick_speech_model(models, c.id);
    ASSERT_FALSE(picked) << c.id;
    EXPECT_EQ(picked.error().kind, c.kind) << c.id;
    // The error carries the id exactly as it was asked for, the empty one included.
    EXPECT_EQ(picked.error().id, c.id);
  }
}

TEST_F(ModelFiles, DeletingRemovesTheFileAndAnAbsentOneIsNoError) {
  write_file(speech_model_path(models, tiny), 5);
  EXPECT_TRUE(delete_speech_model(models, tiny));
  EXPECT_FALSE(fs::exists(speech_model_path(models, tiny)));
  // The goal is that the file is absent, so a repeated delete succeeds, and so does one in a
  // folder that does not exist.
  EXPECT_TRUE(delete_speech_model(models, tiny)) << "already gone";
  EXPECT_TRUE(delete_speech_model(dir / "no-such-folder", tiny));

  // A folder full of things where the file should be cannot be removed.
  fs::create_directory(speech_model_path(models, base));
  // The entry inside matters: std::filesystem::remove deletes an empty folder but fails on a
  // filled one. This failure does not depend on permissions, so it also happens when the tests run
  // as root.
  write_file(speech_model_path(models, base) / "inside", 1);
  const auto refused = delete_speech_model(models, base);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ModelError::Kind::Io);
  EXPECT_TRUE(refused.error().message().starts_with("io: could not remove ")) << refused.error().message();
}

TEST_F(ModelFiles, TheModelsFolderIsInTheCacheRoot) {
  // Must be in place before speech_models_dir() is called, as the expected path is built from this
  // value.
  test::ScopedEnv env("QUARN_CACHE_DIR", (dir / "cache").c_str());
  EXPECT_EQ(speech_models_dir(), dir / "cache" / "models");
  EXPECT_FALSE(fs::exists(dir / "cache")) << "not created by asking";
}

// Counts the log records whose target and whole text match the warning for this id, so other
// warnings do not disturb the count. For an empty id the text has a space right before the
// semicolon.
std::size_t warnings_about(std::string_view id) {
  const std::string text = "unknown caption model " + std::string(id) + "; using the default";
  std::size_t n = 0;
  for (const auto& record : log::breadcrumbs(512))
    if (record.target == "quarn_ui::app::captions" && record.message == text) ++n;
  return n;
}

TEST(CaptionModel, UnknownIdsFallBackWithOneWarningPerIdPerRun) {
  // Static, so the folders given to init_logging outlast the test body and stay until the process
  // ends.
  static test::ScratchDir state("caption-model-log");
  log::init_logging(log::LogConfig::create(state / "logs", state / "reports", "test"));

  EXPECT_EQ(resolve_caption_model("base.en"), "base.en");
  EXPECT_EQ(warnings_about("base.en"), 0u);
  // Five rounds stand for a caller that resolves the id on every frame: each call must give the
  // fallback, but only the first for an id may warn. The counts of 1 hold because no other test in
  // this file resolves these ids.
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(resolve_caption_model("medium.en"), "small.en");
    EXPECT_EQ(resolve_caption_model(""), "small.en");
  }
  EXPECT_EQ(warnings_about("medium.en"), 1u);
  EXPECT_EQ(warnings_about(""), 1u);
  // Ids are case-sensitive here too, so this is an unknown id of its own and warns once, although
  // two other ids have warned already.
  EXPECT_EQ(resolve_caption_model("Tiny.en"), "small.en");
  EXPECT_EQ(warnings_about("Tiny.en"), 1u);
}

}  // namespace
}  // namespace quarn::transcribe
