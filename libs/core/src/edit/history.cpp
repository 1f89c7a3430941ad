/*
 * Steps a project back and forth by storing whole states: a ring holds the older ones, losing the
 * oldest once full, and a stack holds the undone ones. Commit, undo and redo move states between
 * these and the current one, and each success raises the revision.
 */
#include "quarn/core/edit/history.hpp"

#include <atomic>

namespace quarn::core {

namespace {

std::atomic<std::uint64_t> histories_made{0};

}  // namespace

UndoHistory::UndoHistory(Project first)
    : current_(std::move(first)), id_(histories_made.fetch_add(1, std::memory_order_relaxed) + 1) {
  undo_.reserve(kMaxDepth);
}

UndoHistory UndoHistory::create(Project first) { return UndoHistory(std::move(first)); }

// Slots count from undo_head_, the oldest state. With max_depth_ 3 and a full ring at head 0, the
// next push overwrites slot 0 and head becomes 1.
void UndoHistory::push_undo(Project p) {
  if (undo_count_ < max_depth_) {
    const std::size_t slot = (undo_head_ + undo_count_) % max_depth_;
    if (slot < undo_.size()) {
      undo_[slot] = std::move(p);
    } else {
      undo_.push_back(std::move(p));
    }
    ++undo_count_;
    return;
  }
  // Full: the newest takes the oldest's place.
  undo_[undo_head_] = std::move(p);
  undo_head_ = (undo_head_ + 1) % max_depth_;
}

Project UndoHistory::pop_undo() {
  // Needs a nonzero undo_count_, which history_undo checks before it calls.
  const std::size_t slot = (undo_head_ + undo_count_ - 1) % max_depth_;
  Project taken = std::move(undo_[slot]);
  undo_[slot] = Project{};
  --undo_count_;
  return taken;
}

void history_commit(UndoHistory& h, Project next) {
  h.push_undo(std::move(h.current_));
  h.current_ = std::move(next);
  // A new edit starts another future, so the undone states no longer follow from it.
  h.redo_.clear();
  ++h.revision_;
}

bool history_undo(UndoHistory& h) {
  if (h.undo_count_ == 0) return false;
  Project taken = h.pop_undo();
  h.redo_.push_back(std::move(h.current_));
  h.current_ = std::move(taken);
  ++h.revision_;
  return true;
}

bool history_redo(UndoHistory& h) {
  if (h.redo_.empty()) return false;
  Project taken = std::move(h.redo_.back());
  h.redo_.pop_back();
  h.push_undo(std::move(h.current_));
  h.current_ = std::move(taken);
  ++h.revision_;
  return true;
}

}  // namespace quarn::core
