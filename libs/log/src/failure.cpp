/*
 * Formats a failure as "context: detail", records it at error level and returns the text; the
 * variants forward to one function, a null detail counting as empty.
 */
#include "quarn/log/failure.hpp"

namespace quarn::log {

std::string report_failure_display(std::string_view context, std::string_view detail) {
  std::string text = fmt::format("{}: {}", context, detail);
  record_text(Level::error, kFailureTarget, text);
  return text;
}

std::string report_failure(std::string_view context, std::string detail) {
  return report_failure_display(context, detail);
}

std::string report_failure_str(std::string_view context, const char* detail) {
  return report_failure_display(context, detail != nullptr ? std::string_view(detail) : std::string_view());
}

}  // namespace quarn::log
