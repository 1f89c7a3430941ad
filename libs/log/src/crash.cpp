#include "crash_hook.hpp"

namespace quarn::log::detail {
void install_panic_hook(LogConfig, std::filesystem::path) {}
void report_escaped_exception(std::exception_ptr) noexcept {}
}  // namespace quarn::log::detail
