#pragma once
// The update check: its state on the application object, its job slot and the
// body of its thread "quarn-update-check".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "quarn/log/worker.hpp"
#include "quarn/update/client.hpp"

namespace quarn::ui {

using UpdateInfo = update::UpdateInfo;

struct UpToDate {};
struct UpdateFailed {
  std::string message;
};
// What the thread hands back.
using UpdateOutcome = std::variant<UpToDate, UpdateInfo, UpdateFailed>;

enum class UpdateState { Idle, Checking, UpToDate, Available, Failed };

// The client's answer for the program's version: none when no newer release.
using UpdateChecker = std::function<update::UpdateAnswer(const std::string& version)>;

struct UpdateCheck {
  UpdateState state = UpdateState::Idle;
  std::optional<UpdateInfo> release;  // while Available
  std::string message;                // while Failed, shown after the views' caption
  log::WorkerSlot<UpdateOutcome> worker;
  // Tests only: the body's answer in place of a request to the update server.
  UpdateChecker checker;
};

inline constexpr const char* kUpdateCheckThread = "quarn-update-check";
inline constexpr const char* kAppVersion = "0.0.3";
static_assert(std::string_view(kAppVersion) == update::kAppVersion);

// The thread body: a failure is logged as "Update check failed: {}" with its causes
// and handed back as the error's own text.
UpdateOutcome update_check_worker(const std::string& version, const UpdateChecker& check);

// Test builds only: the update server the checks of this process ask, in place of the
// build's own (a loopback server and its CA file). Set before any check starts.
struct UpdateServerOverride {
  std::string base;  // "https://host:port"
  std::optional<std::filesystem::path> ca_file;
};
void override_update_server(std::optional<UpdateServerOverride> server);
// The client of one check: the build's, or the override's.
[[nodiscard]] update::UpdateClient update_client_for_check();

// Puts the state to Checking and starts the thread, unless a check is running; a
// thread that cannot start leaves Failed("Could not start the update check").
void start_update_check(UpdateCheck& check);

}  // namespace quarn::ui
