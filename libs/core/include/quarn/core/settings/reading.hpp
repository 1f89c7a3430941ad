#pragma once
// Entry points that read the program's own small records from the whole text of
// their files. Each accepts exactly one JSON value with only whitespace around it;
// a record is an object (keys in any order, unknown keys skipped, a repeated key an
// error) or an array of its fields in declaration order. Any fault fails the whole
// read; callers fall back to their defaults without showing the error.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/json/value.hpp"
#include "quarn/core/settings/settings.hpp"

namespace quarn::core::settings {

// "settings.json".
[[nodiscard]] std::expected<Settings, json::ReadError> read_settings_json(std::string_view text);
// The older "preview.json": one PreviewResolution value.
[[nodiscard]] std::expected<PreviewResolution, json::ReadError> read_legacy_preview_json(std::string_view text);
// The older "proxy.json": a ProxySettings record ...
[[nodiscard]] std::expected<ProxySettings, json::ReadError> read_legacy_proxy_json(std::string_view text);
// ... or, older still, one ProxyQuality value.
[[nodiscard]] std::expected<ProxyQuality, json::ReadError> read_legacy_proxy_quality_json(std::string_view text);
// "recents.json": an array of strings.
[[nodiscard]] std::expected<std::vector<std::string>, json::ReadError> read_recents_json(std::string_view text);

}  // namespace quarn::core::settings
