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

namespace quarn_test {
namespace {

struct Offer {
  std::string opened;  // what the stand-in browser received
  ScriptRun script;
  std::optional<Picture> dialog;
  std::string server_base;
};

// Serves 0.0.4 with `download` (a path on the server, or a whole address) for this
// platform, runs the script and collects what the program left.
Offer offer(const std::string& download) {
  Sandbox sandbox;
  const fs::path root = sandbox.root();
  const fs::path out = sandbox.folder("out"), bin = sandbox.folder("bin");
  quarn::test::HttpsTestServer server(root);
  const std::string url = download.starts_with("/") ? server.url(download) : download;
  quarn::test::Route manifest;
  manifest.body = fmt::format(
      R"({{"version": "0.0.4", "notes": "Faster export.", "platforms": {{"linux-x86_64": {{"url": "{}"}}}}}})", url);
  server.route("/quarn/manifest.json", std::move(manifest));

  // The browser: writes its argument where the script waits for it.
  write_script(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (out / "opened.part").string() + "\"\nmv \"" +
                                     (out / "opened.part").string() + "\" \"" + (out / "opened").string() + "\"\n");
  std::optional<PathFirst> browser(bin);
  setenv("QUARN_TEST_UPDATE_SERVER", server.base_url().c_str(), 1);
  setenv("QUARN_TEST_UPDATE_CA_FILE", server.ca_file().c_str(), 1);
  auto child = spawn_with_script(R"({"max_frames": 30000, "steps": [
      {"wait_item": "Update to v0.0.4", "timeout_frames": 5000},
      {"click": "Help"},
      {"click": "Update to v0.0.4…"},
      {"screenshot": "dialog.png"},
      {"click": "Open Download Page"},
      {"wait_file": "opened", "timeout_frames": 5000}]})",
                                 out);
  browser.reset();
  unsetenv("QUARN_TEST_UPDATE_SERVER");
  unsetenv("QUARN_TEST_UPDATE_CA_FILE");
  Offer run;
  run.server_base = server.base_url();
  EXPECT_TRUE(child.has_value());
  if (!child) return run;
  run.script = finish_script(*child, out);
  run.opened = slurp(out / "opened");
  run.dialog = load_png(out / "dialog.png");
  EXPECT_EQ(server.requests("/quarn/manifest.json"), 1u);
  return run;
}

TEST(update, HelpMenuOffersTheReleaseAndOpensItsDownload) {
  QUARN_NEEDS_DISPLAY();
  const Offer run = offer("/files/quarn-0.0.4-linux-x86_64.tar.xz");
  ASSERT_EQ(run.script.code, 0) << run.script.text;
  EXPECT_EQ(run.opened, run.server_base + "/files/quarn-0.0.4-linux-x86_64.tar.xz");
  ASSERT_TRUE(run.script.dump.has_value());
  ASSERT_EQ(run.script.steps().size(), 6u);
  // The dialog as the screenshot caught it, with both of its buttons.
  EXPECT_TRUE(item_rect(*run.script.dump, 3, "Open Download Page"));
  EXPECT_TRUE(item_rect(*run.script.dump, 3, "Later"));
  EXPECT_TRUE(item_rect(*run.script.dump, 3, "Current version: v0.0.3"));
  const auto heading = item_rect(*run.script.dump, 3, "Quarn v0.0.4 is available!");
  ASSERT_TRUE(heading.has_value()) << run.script.text;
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
  EXPECT_FALSE(item_rect(*run.script.dump, 5, "Later"));
}

TEST(update, ADownloadOnAnotherHostOpensTheReleasePage) {
  QUARN_NEEDS_DISPLAY();
  const Offer run = offer("https://downloads.example.com/quarn-0.0.4.tar.xz");
  ASSERT_EQ(run.script.code, 0) << run.script.text;
  EXPECT_EQ(run.opened, run.server_base + "/quarn");
}

}  // namespace
}  // namespace quarn_test
