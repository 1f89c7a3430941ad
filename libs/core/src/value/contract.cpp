/*
 * Turns a broken contract into a thrown ContractViolation carrying the message.
 */
#include "quarn/core/value/contract.hpp"

namespace quarn::core {

void contract_violation(std::string_view message) { throw ContractViolation(std::string(message)); }

}  // namespace quarn::core
