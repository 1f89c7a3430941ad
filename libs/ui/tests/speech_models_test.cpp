// The speech-model widgets through the headless harness, their size and speed texts,
// and the model download as the application runs it: started, polled each frame to
// one of its status texts, cancelled or deleted, against the loopback HTTPS server.
#include "quarn/ui/panes/widgets/speech_models.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using transcribe::SpeechModelSpec;

// Text tests format entries of the model catalogue by position, and widget tests draw into a
// headless harness, click items by name and read back the recorded request or choice. Download
// tests start a job against a local server and poll it until it is collected, then read the
// outcome from the status line and the models folder. The fixture gives each test its own folders,
// editor and server, and stops a job that a failed test left running before it deletes the files.
const SpeechModelSpec& catalogue(std::size_t i) { return transcribe::speech_model_catalogue()[i]; }

TEST(SpeechModelTexts, SizesAndSpeeds) {
  const struct {
    std::uint64_t bytes;
    std::string text;
  } sizes[] = {
      {0, "0 MB"},
      {catalogue(0).size_bytes, "74 MB"},
      {catalogue(1).size_bytes, "141 MB"},
      {catalogue(2).size_bytes, "465 MB"},
      {catalogue(3).size_bytes, "547 MB"},
      {1023ull << 20, "1023 MB"},
      {1ull << 30, "1.0 GB"},
      {2ull << 30, "2.0 GB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(speech_model_size_text(c.bytes), c.text) << c.bytes;
  const std::string speeds[] = {"14.5x realtime", "6.9x realtime", "2.2x realtime", "0.4x realtime"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(speech_model_speed_text(catalogue(i).speed), speeds[i]);
  // The two sizes are added as bytes before formatting: 74 MB and 141 MB give 215 MB.
  EXPECT_EQ(speech_models_on_disk_text(catalogue(0).size_bytes + catalogue(1).size_bytes),
            "215 MB on disk, not counted in the cache figure above.");
}

class SpeechModels : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::fresh_test_folder("speech-models");
    // The roots move before the models folder is looked up and the editor is created, so that
    // neither is set up from the user's own folders.
    testing::use_roots_under(root);
    models = transcribe::speech_models_dir();
    fs::create_directories(models);
    app = Editor::create(std::nullopt);
    // A failure here skips the test body but not TearDown, which therefore checks the pointer.
    ASSERT_NE(app, nullptr);
    host.base_url = server.url("/m");
    host.ca_file = server.ca_file();
  }
  void TearDown() override {
    if (app && app->jobs.model_download) {
      // Cancel comes before the wait, because a download held up by a stalled server might
      // otherwise never end. The files are removed last, when no worker can still be writing them.
      transcribe::cancel_model_download(*app->jobs.model_download);
      app->jobs.model_download->worker.wait_and_drop();
    }
    app.reset();
    fs::remove_all(root);
  }
  // Four bytes are enough to count as installed here; neither size nor digest has to match the
  // catalogue.
  void install(const SpeechModelSpec& entry) { std::ofstream(transcribe::speech_model_path(models, entry)) << "ggml"; }
  // Polls once per "frame" until the job is collected (bounded).
  void poll_until_collected() {
    // The deadline is fixed once, so slow polls cannot extend it.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         app->jobs.model_download && std::chrono::steady_clock::now() < until;) {
      poll_model_download(app->edit, app->jobs);
      if (app->jobs.model_download) std::this_thread::sleep_for(1ms);
    }
    // A fatal failure in a helper returns only from the helper; the calling test goes on to its
    // own checks.
    ASSERT_FALSE(app->jobs.model_download) << "the job was never collected";
  }

  fs::path root, models;
  std::unique_ptr<Editor> app;
  test::ScratchDir server_dir{"speech-models-server"};
  // The server is built from the folder above, so the two must stay in this order; it is also
  // destroyed first.
  test::HttpsTestServer server{server_dir.path()};
  transcribe::ModelHost host;
  // The routes below must generate their body from the same size and the same 7, or the download
  // will not match this digest. The entry copies the digest and so has to follow it.
  std::string digest = test::generated_body_sha256(test::GeneratedBody{3 << 20, 7});
  SpeechModelSpec entry{"test.en", "Test model", digest, 3 << 20, 8.0f, false};
};

TEST_F(SpeechModels, RowActionsRecordTheirRequests) {
  install(catalogue(0));
  // The rows are read once, so a click on Delete changes the requests but not what later frames
  // draw.
  const auto rows = transcribe::speech_model_rows(models);
  ASSERT_TRUE(rows[0].second);
  ASSERT_FALSE(rows[1].second);

  SpeechModelRequests requests;
  bool running = false;
  testing::Harness ui;
  // The lambda holds references, which lets the test change the running state between frames.
  ui.set_ui([&] {
    for (const auto& [model, installed] : rows) speech_model_row_action(model, installed, running, requests);
  });
  ui.frame();
  EXPECT_EQ(ui.items().find("tiny.en.download"), nullptr) << "an installed model offers Delete";
  ui.click("tiny.en.delete");
  ASSERT_TRUE(requests.remove);
  EXPECT_EQ(requests.remove->id, "tiny.en");
  EXPECT_FALSE(requests.download);
  ui.click("base.en.download");
  ASSERT_TRUE(requests.download);
  EXPECT_EQ(requests.download->id, "base.en");

  // While a download runs, Download is disabled and a click records nothing.
  requests = {};
  running = true;
  // The items describe the last frame drawn, so the disabled state shows only after another one.
  ui.frame();
  ASSERT_NE(ui.items().find("small.en.download"), nullptr);
  EXPECT_FALSE(ui.items().find("small.en.download")->enabled);
  ui.click("small.en.download");
  EXPECT_FALSE(requests.download);
  EXPECT_TRUE(ui.items().find("tiny.en.delete")->enabled);
}

TEST_F(SpeechModels, TheChoiceListMarksModelsNotDownloaded) {
  install(catalogue(0));
  std::string choice = "small.en";
  int changes = 0;
  testing::Harness ui;
  // The list is drawn on every frame, so this sum also catches a change reported on a frame
  // without a click.
  ui.set_ui([&] { changes += speech_model_choice_list(models, choice) ? 1 : 0; });
  ui.frame();
  const char* labels[] = {"Tiny (English)", "Base (English) (not downloaded)", "Small (English) (not downloaded)",
                          "Turbo (multilingual, slow) (not downloaded)"};
  for (const char* label : labels) ASSERT_NE(ui.items().find(label), nullptr) << label;
  EXPECT_TRUE(ui.items().find("Small (English) (not downloaded)")->selected);
  EXPECT_FALSE(ui.items().find("Tiny (English)")->selected);

  // An item is found by its full label, so the suffix for a missing model is part of the name to
  // click.
  ui.click("Small (English) (not downloaded)");
  EXPECT_EQ(changes, 0) << "the current choice again is no change";
  ui.click("Tiny (English)");
  EXPECT_EQ(choice, "tiny.en");
  EXPECT_EQ(changes, 1);
  ui.frame();
  EXPECT_TRUE(ui.items().find("Tiny (English)")->selected);
}

TEST_F(SpeechModels, TheDownloadRowShowsProgressAndCancels) {
  transcribe::ModelDownloadJob job;
  job.entry = entry;
  // No worker runs here, so the progress is written by hand: 786432 of 3145728 bytes is 25%.
  job.progress->value = {entry.size_bytes / 4, entry.size_bytes};
  testing::Harness ui;
  ui.set_ui([&] { model_download_row(job); });
  ui.frame();
  const ItemRecord* bar = ui.items().find("model_download.progress");
  ASSERT_NE(bar, nullptr);
  // This is the width of the whole bar, not of its filled part.
  EXPECT_FLOAT_EQ(bar->max.x - bar->min.x, 200.0f);
  EXPECT_TRUE(testing::has_text(ui.draw_data(), "25%"));
  EXPECT_TRUE(testing::has_text(ui.draw_data(), "Test model"));
  EXPECT_FALSE(job.cancel->load());
  ui.click("model_download.cancel");
  // The click only raises the job's flag; ending the job is left to its worker and the poll.
  EXPECT_TRUE(job.cancel->load());
}

TEST_F(SpeechModels, AFinishedDownloadIsReadyAndASecondStartDoesNothing) {
  // The delay keeps the first transfer open during the second start, so that start meets a running
  // job and not one that merely waits to be collected.
  server.route("/m/ggml-test.en.bin",
               test::Route{.body = test::GeneratedBody{entry.size_bytes, 7}, .delay_before_headers = 200ms});
  start_model_download(app->edit, app->jobs, entry, host);
  EXPECT_EQ(app->edit.status_line, "Downloading Test model\u2026");
  ASSERT_TRUE(app->jobs.model_download);
  // A marker text, since a second start that wrote the same message again would otherwise go
  // unnoticed.
  app->edit.status_line = "unchanged";
  start_model_download(app->edit, app->jobs, entry, host);
  EXPECT_EQ(app->edit.status_line, "unchanged");
  poll_until_collected();
  EXPECT_EQ(app->edit.status_line, "Test model ready");
  EXPECT_TRUE(transcribe::speech_model_status(models, entry));
  EXPECT_EQ(server.requests(), 1u);
}

TEST_F(SpeechModels, CancelledFailedAndStoppedJobsGiveTheirStatusTexts) {
  // The server stops after 1000 bytes, so the transfer cannot finish before it is cancelled.
  server.route("/m/ggml-test.en.bin",
               test::Route{.body = test::GeneratedBody{entry.size_bytes, 7}, .stall_after = 1000});
  start_model_download(app->edit, app->jobs, entry, host);
  // Waiting for the stall makes the cancel arrive in mid-transfer and not before the request.
  ASSERT_TRUE(server.wait_for_stalls(1, 10s));
  transcribe::cancel_model_download(*app->jobs.model_download);
  poll_until_collected();
  EXPECT_EQ(app->edit.status_line, "Download of Test model cancelled");

  server.route("/m/ggml-test.en.bin", test::Route{.status = 404});
  start_model_download(app->edit, app->jobs, entry, host);
  poll_until_collected();
  EXPECT_EQ(app->edit.status_line, "Model download failed: download failed: the server answered HTTP 404 for " +
                                       server.url("/m/ggml-test.en.bin"));

  // A thread that dies without a result.
  app->jobs.model_download.emplace();
  app->jobs.model_download->entry = entry;
  // The worker throws, so it ends without a result. The poll has to tell this from a job still
  // running, or the loop would use up its 30 seconds.
  ASSERT_TRUE(log::spawn_named_worker(app->jobs.model_download->worker, "quarn-model-download",
                                      []() -> transcribe::ModelDownloadResult { throw std::runtime_error("boom"); }));
  poll_until_collected();
  EXPECT_EQ(app->edit.status_line, "Model download failed: the worker stopped");
  EXPECT_FALSE(transcribe::speech_model_status(models, entry));
}

TEST_F(SpeechModels, DeletingAndChoosingThroughThePageRequests) {
  install(catalogue(0));
  SpeechModelRequests requests;
  // Both requests are handled in one call: the deletion shows in the status line, the choice in
  // the saved settings.
  requests.remove = catalogue(0);
  requests.choice = "base.en";
  run_speech_model_requests(app->edit, app->jobs, requests);
  EXPECT_EQ(app->edit.status_line, "Deleted Tiny (English)");
  EXPECT_FALSE(transcribe::speech_model_status(models, catalogue(0)));
  EXPECT_EQ(core::settings::settings_snapshot().caption_model, "base.en");

  // Cleared because the same text is expected again.
  app->edit.status_line.clear();
  delete_speech_model_command(app->edit, catalogue(0));
  EXPECT_EQ(app->edit.status_line, "Deleted Tiny (English)") << "an absent model is deleted already";

  // A folder with something in it stands where the model file belongs, so removing it as a file
  // fails, whatever rights the test runs with.
  fs::create_directories(transcribe::speech_model_path(models, catalogue(1)) / "inside");
  delete_speech_model_command(app->edit, catalogue(1));
  EXPECT_TRUE(app->edit.status_line.starts_with("Could not delete model: io: could not remove "))
      << app->edit.status_line;
}

}  // namespace
}  // namespace quarn::ui
