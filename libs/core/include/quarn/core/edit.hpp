#pragma once
// The edit operations on sequences and the undo history, in one include.

#include "quarn/core/edit_clips.hpp"
#include "quarn/core/edit_lanes.hpp"
#include "quarn/core/edit_move.hpp"
#include "quarn/core/edit_setters.hpp"
#include "quarn/core/edit_split.hpp"
#include "quarn/core/history.hpp"
#include "quarn/core/selection_props.hpp"
