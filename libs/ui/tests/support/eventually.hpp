#pragma once
// Waiting on work that other threads finish: within a minute, asked every 5 ms.

#include "quarn/testing/eventually.hpp"

namespace quarn::ui::fixtures {

using quarn::test::eventually;

}  // namespace quarn::ui::fixtures
