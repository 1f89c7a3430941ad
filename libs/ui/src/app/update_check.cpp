#include "quarn/ui/app/update_check.hpp"

#include "quarn/log/failure.hpp"

namespace quarn::ui {

UpdateOutcome update_check_worker(const std::string& version, const UpdateChecker& check) {
  auto answer = check(version);
  if (auto* failed = std::get_if<UpdateFailed>(&answer)) {
    (void)log::report_failure("Update check failed", failed->message);
    // The status line puts its own caption before it.
    return UpdateFailed{std::move(failed->message)};
  }
  if (auto* info = std::get_if<UpdateInfo>(&answer)) return std::move(*info);
  return UpToDate{};
}

void start_update_check(UpdateCheck&) {}

}  // namespace quarn::ui
