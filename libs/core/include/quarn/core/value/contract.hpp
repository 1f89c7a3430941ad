#pragma once
// Contract checks: arguments that correct callers never pass. A violation is a
// programming error; it goes to the crash path with the fixed message, never to the
// user as an error value. Values read from files must be refused by their readers
// before they can reach one of these checks.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarn::core {

// Thrown by a violated contract; nothing but the thread's catch-all (which reports
// it) and tests should catch it.
class ContractViolation : public std::logic_error {
 public:
  explicit ContractViolation(const std::string& message) : std::logic_error(message) {}
};

// Reports the violated contract and does not return.
[[noreturn]] void contract_violation(std::string_view message);

// Integer division by zero inside the exact arithmetic.
[[noreturn]] inline void division_by_zero() { contract_violation("attempt to divide by zero"); }

}  // namespace quarn::core
