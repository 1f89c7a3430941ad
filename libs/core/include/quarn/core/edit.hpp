#pragma once
// The edit operations on sequences and the undo history, in one include.

#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/core/edit/setters.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/selection_props.hpp"
