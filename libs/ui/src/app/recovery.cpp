#include "quarn/ui/app/recovery.hpp"

namespace quarn::ui {

void migrate_legacy_autosave(const std::filesystem::path&) {}

std::vector<RecoverableSnapshot> scan_recovery_dir(const std::filesystem::path&) { return {}; }

}  // namespace quarn::ui
