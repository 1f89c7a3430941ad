#include "quarn/core/edit/history.hpp"

namespace quarn::core {

UndoHistory UndoHistory::create(Project first) { return UndoHistory(std::move(first)); }

void UndoHistory::push_undo(Project p) {
  if (!undo_.empty() && undo_.size() >= max_depth_) undo_.pop_front();
  undo_.push_back(std::move(p));
}

void history_commit(UndoHistory& h, Project next) {
  h.push_undo(std::move(h.current_));
  h.current_ = std::move(next);
  h.redo_.clear();
  ++h.revision_;
}

bool history_undo(UndoHistory& h) {
  if (h.undo_.empty()) return false;
  Project taken = std::move(h.undo_.back());
  h.undo_.pop_back();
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
