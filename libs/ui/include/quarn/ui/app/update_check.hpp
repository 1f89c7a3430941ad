#pragma once
// The update check: its state on the application object, its job slot and the
// body of its thread "quarn-update-check".

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "quarn/log/worker.hpp"

namespace quarn::ui {

struct UpdateInfo {
  std::string version;
  std::string url;
  std::string notes;
};

struct UpToDate {};
struct UpdateFailed {
  std::string message;
};
// What the thread hands back.
using UpdateOutcome = std::variant<UpToDate, UpdateInfo, UpdateFailed>;

enum class UpdateState { Idle, Checking, UpToDate, Available, Failed };

struct UpdateCheck {
  UpdateState state = UpdateState::Idle;
  std::optional<UpdateInfo> release;  // while Available
  log::WorkerSlot<UpdateOutcome> worker;
};

inline constexpr const char* kUpdateCheckThread = "quarn-update-check";
inline constexpr const char* kAppVersion = "0.0.3";

// The client's answer: none when no newer release, the release, or the error's text.
using UpdateChecker = std::function<std::variant<std::monostate, UpdateInfo, UpdateFailed>(const std::string&)>;

// The thread body: a failure is logged as "Update check failed: {}" with its causes
// and handed back as the error's own text.
UpdateOutcome update_check_worker(const std::string& version, const UpdateChecker& check);

// Starts the check; nothing yet (the client is not in this build).
void start_update_check(UpdateCheck& check);

}  // namespace quarn::ui
