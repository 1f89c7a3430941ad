#pragma once
// Where the program keeps its own files: the configuration root (settings, layout,
// keyboard map and the "state" folder), the cache root and the documents folder.
//
// Environment variables are read anew at every call, so tests and the settings'
// cache folder take effect at once. None of these functions fails; the writers
// create the folders they need. On Linux APPDATA, LOCALAPPDATA and USERPROFILE
// stand for themselves when set; when unset, $XDG_CONFIG_HOME (else ~/.config),
// $XDG_CACHE_HOME (else ~/.cache) and $HOME take their place.

#include <filesystem>
#include <optional>

namespace quarn::core::settings {

// QUARN_CONFIG_DIR as it is; else the test sandbox's "config"; else APPDATA (or its
// Linux stand-in) joined with "quarn"; else the private temporary folder.
std::filesystem::path config_root();

// The test sandbox's "cache"; else LOCALAPPDATA (or its stand-in) joined with
// "quarn"; else the private temporary folder.
std::filesystem::path default_cache_root();

// QUARN_CACHE_DIR as it is; else the cache folder of the settings; else
// `default_cache_root`.
std::filesystem::path cache_root();

// USERPROFILE (or $HOME) joined with "Videos" and "Quarn"; else the current folder;
// else ".".
std::filesystem::path default_documents_dir();

// The state folders: config_root()/"state"/<name>.
std::filesystem::path state_dir();
std::filesystem::path backups_dir();
std::filesystem::path recovery_dir();
std::filesystem::path sessions_dir();
std::filesystem::path logs_dir();
std::filesystem::path reports_dir();

// The per-user stand-in for "the system temporary folder joined with quarn":
// "quarn-{uid}" in $TMPDIR (else /tmp), created with mode 0700 and checked to be
// ours, so another user can neither read it nor plant files in it. When that name is
// taken by someone else, a fresh private folder is made instead.
std::filesystem::path private_temp_dir();

// The per-process sandbox used when the program file lies in a folder named exactly
// "deps": "<parent>/quarn-test-sandbox/<pid>". Decided (and created) once per
// process; absent otherwise or when it could not be created.
const std::optional<std::filesystem::path>& test_sandbox_root();

// Removes every entry of `base` last modified more than an hour ago. Failures are
// ignored entry by entry.
void sweep_stale_sandboxes(const std::filesystem::path& base);

}  // namespace quarn::core::settings
