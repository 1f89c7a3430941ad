#pragma once
// The editor model with no media given, as the tests of the menus and dialogs start it.

#include <memory>
#include <optional>

#include "quarn/ui/app/editor.hpp"

namespace quarn::ui::fixtures {

inline std::unique_ptr<Editor> make_editor() { return Editor::create(std::nullopt); }

}  // namespace quarn::ui::fixtures
