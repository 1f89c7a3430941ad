// The update check in the real program under Xvfb: pointed at the loopback HTTPS
// server, the start-up check finds 0.0.4, the driver opens the dialog from the Help
// menu and presses "Open Download Page", and a stand-in `xdg-open` on PATH records the
// address the program handed to the browser.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <signal.h>

#include <fmt/core.h>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/https_server.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn::core::json::Value;
using quarn_test::slurp;

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle of the item labelled `label` in step `i` of the dump.
std::optional<Rect> item_rect(const Value& dump, std::size_t i, std::string_view label) {
  if (!dump.is_array() || dump.as_array().size() <= i) return std::nullopt;
  const Value* items = dump.as_array()[i].find("items");
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const Value& item : items->as_array()) {
    const Value* l = item.find("label");
    if (l == nullptr || !l->is_string() || l->as_string() != label) continue;
    const auto& r = item.find("rect")->as_array();
    return Rect{static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
                static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())};
  }
  return std::nullopt;
}

struct Offer {
  std::string opened;  // what the stand-in browser received
  std::optional<Value> dump;
  std::optional<quarn_test::Picture> dialog;
  std::string server_base;
  int code = -1;
  std::string state;
};

// Serves 0.0.4 with `download` (a path on the server, or a whole address) for this
// platform, runs the script and collects what the program left.
Offer offer(const std::string& download) {
  quarn_test::Sandbox sandbox;
  const fs::path root = sandbox.config().parent_path();
  const fs::path out = root / "out", bin = root / "bin";
  fs::create_directories(out);
  fs::create_directories(bin);
  quarn::test::HttpsTestServer server(root);
  const std::string url = download.starts_with("/") ? server.url(download) : download;
  quarn::test::Route manifest;
  manifest.body = fmt::format(
      R"({{"version": "0.0.4", "notes": "Faster export.", "platforms": {{"linux-x86_64": {{"url": "{}"}}}}}})", url);
  server.route("/quarn/manifest.json", std::move(manifest));

  // The browser: writes its argument where the script waits for it.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (out / "opened.part").string()
                                  << "\"\nmv \"" << (out / "opened.part").string() << "\" \""
                                  << (out / "opened").string() << "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  setenv("QUARN_TEST_UPDATE_SERVER", server.base_url().c_str(), 1);
  setenv("QUARN_TEST_UPDATE_CA_FILE", server.ca_file().c_str(), 1);
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 30000, "steps": [
      {"wait_item": "Update to v0.0.4", "timeout_frames": 5000},
      {"click": "Help"},
      {"click": "Update to v0.0.4…"},
      {"screenshot": "dialog.png"},
      {"click": "Open Download Page"},
      {"wait_file": "opened", "timeout_frames": 5000}]})",
                                             out);
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("QUARN_TEST_UPDATE_SERVER");
  unsetenv("QUARN_TEST_UPDATE_CA_FILE");
  Offer run;
  run.server_base = server.base_url();
  EXPECT_TRUE(child.has_value());
  if (!child) return run;
  auto status = child->wait();
  run.code = status ? status->code : -1;
  run.state = slurp(out / "state.json");
  run.opened = slurp(out / "opened");
  if (auto dump = quarn::core::json::parse_in_file_order(run.state)) run.dump = std::move(*dump);
  run.dialog = quarn_test::load_png(out / "dialog.png");
  EXPECT_EQ(server.requests("/quarn/manifest.json"), 1u);
  return run;
}

TEST(update, HelpMenuOffersTheReleaseAndOpensItsDownload) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  const Offer run = offer("/files/quarn-0.0.4-linux-x86_64.tar.xz");
  ASSERT_EQ(run.code, 0) << run.state;
  EXPECT_EQ(run.opened, run.server_base + "/files/quarn-0.0.4-linux-x86_64.tar.xz");
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.dump->as_array().size(), 6u);
  // The dialog as the screenshot caught it, with both of its buttons.
  EXPECT_TRUE(item_rect(*run.dump, 3, "Open Download Page"));
  EXPECT_TRUE(item_rect(*run.dump, 3, "Later"));
  EXPECT_TRUE(item_rect(*run.dump, 3, "Current version: v0.0.3"));
  const auto heading = item_rect(*run.dump, 3, "Quarn v0.0.4 is available!");
  ASSERT_TRUE(heading.has_value()) << run.state;
  ASSERT_TRUE(run.dialog.has_value());
  // The heading's glyphs are painted in its green.
  int green = 0;
  for (int y = static_cast<int>(heading->y0); y < static_cast<int>(heading->y1); ++y)
    for (int x = static_cast<int>(heading->x0); x < static_cast<int>(heading->x1); ++x) {
      const auto c = run.dialog->at(static_cast<float>(x), static_cast<float>(y));
      green += std::abs(c[0] - 16) < 24 && std::abs(c[1] - 185) < 24 && std::abs(c[2] - 129) < 24;
    }
  EXPECT_GT(green, 20);
  // Closed by the button: the last step no longer draws it.
  EXPECT_FALSE(item_rect(*run.dump, 5, "Later"));
}

TEST(update, ADownloadOnAnotherHostOpensTheReleasePage) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  const Offer run = offer("https://downloads.example.com/quarn-0.0.4.tar.xz");
  ASSERT_EQ(run.code, 0) << run.state;
  EXPECT_EQ(run.opened, run.server_base + "/quarn");
}

}  // namespace
