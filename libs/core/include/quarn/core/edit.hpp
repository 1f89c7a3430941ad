#pragma once
// The folder edit/: plain functions that change a document (lanes, clips, split,
// move, property setters, the selection's properties, Shorts, the edit commands)
// and the undo history. They run on the UI thread's copy of the document, write
// through copy-on-write lists only what they change, and need no window.
//
// The edit operations on sequences and the undo history, in one include.

#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/core/edit/selection_props.hpp"
#include "quarn/core/edit/setters.hpp"
#include "quarn/core/edit/split.hpp"
