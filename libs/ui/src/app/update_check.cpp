#include "quarn/ui/app/update_check.hpp"

#include "quarn/log/failure.hpp"
#include "quarn/platform/net/https.hpp"

namespace quarn::ui {
namespace {

// Written once before any check starts, read on the UI thread only.
std::optional<UpdateServerOverride>& server_override() {
  static std::optional<UpdateServerOverride> server;
  return server;
}

}  // namespace

UpdateOutcome update_check_worker(const std::string& version, const UpdateChecker& check) {
  auto answer = check(version);
  if (!answer) {
    (void)log::log_failure("Update check failed", answer.error());
    // The views put their own caption before it.
    return UpdateFailed{answer.error().message()};
  }
  if (*answer) return std::move(**answer);
  return UpToDate{};
}

void override_update_server(std::optional<UpdateServerOverride> server) { server_override() = std::move(server); }

update::UpdateClient update_client_for_check() {
  const auto& server = server_override();
  if (!server) return update::UpdateClient::for_build();
  auto client = update::UpdateClient::for_server(server->base, update::channel_from_build_text(update::kBuildChannel));
  client.ca_file = server->ca_file;
  return client;
}

void start_update_check(UpdateCheck& check) {
  if (check.state == UpdateState::Checking) return;
  check.release.reset();
  check.message.clear();
  check.state = UpdateState::Checking;
  UpdateChecker checker = check.checker;
  if (!checker) {
    // A fresh client per check: nothing of an earlier one survives.
    checker = [client = update_client_for_check()](const std::string& version) {
      return update::check_for_update(client, version);
    };
  }
  // The HTTP layer's process-wide set-up runs here, not on the worker: a process that
  // ends while the worker is inside it crashes in the library's clean-up.
  platform::net::init_https();
  const bool started = log::spawn_named_worker(check.worker, kUpdateCheckThread, [checker = std::move(checker)] {
    return update_check_worker(kAppVersion, checker);
  });
  if (!started) {
    check.state = UpdateState::Failed;
    check.message = "Could not start the update check";
  }
}

}  // namespace quarn::ui
