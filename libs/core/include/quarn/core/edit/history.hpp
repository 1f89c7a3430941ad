#pragma once
// The undo history of whole documents. The current project lives here and nowhere
// else; an edit is made on a copy that is then committed. Copies share every track's
// clip list until one of them writes it (cow.hpp), so a version in the history costs
// the records around the clips plus the lists the edit actually changed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarn/core/document/project.hpp"

namespace quarn::core {

class UndoHistory {
 public:
  static constexpr std::size_t kMaxDepth = 100;

  static UndoHistory create(Project first);

  const Project& current() const noexcept { return current_; }
  // For edits made in place during a drag; follow them with note_in_place_change.
  Project& current() noexcept { return current_; }
  void note_in_place_change() noexcept { ++revision_; }

  bool can_undo() const noexcept { return undo_count_ != 0; }
  bool can_redo() const noexcept { return !redo_.empty(); }
  std::size_t undo_depth() const noexcept { return undo_count_; }
  // Room allocated at creation, so a commit never grows the ring.
  std::size_t undo_capacity() const noexcept { return undo_.capacity(); }
  std::size_t redo_depth() const noexcept { return redo_.size(); }
  std::size_t max_depth() const noexcept { return max_depth_; }
  // Grows with every change of the current document.
  std::uint64_t revision() const noexcept { return revision_; }
  // Tells this history from every other one the process made: a new history's
  // revision starts again at 0, so a cache keyed on the revision keys on this too.
  std::uint64_t id() const noexcept { return id_; }

  friend void history_commit(UndoHistory& history, Project next);
  friend bool history_undo(UndoHistory& history);
  friend bool history_redo(UndoHistory& history);

 private:
  explicit UndoHistory(Project first);
  void push_undo(Project p);
  Project pop_undo();

  Project current_;
  // A ring, oldest at undo_head_.
  std::vector<Project> undo_;
  std::size_t undo_head_ = 0;
  std::size_t undo_count_ = 0;
  std::vector<Project> redo_;
  std::size_t max_depth_ = kMaxDepth;
  std::uint64_t revision_ = 0;
  std::uint64_t id_ = 0;
};

// The old current goes to the undo list (the oldest dropped past 100); redo is cleared.
void history_commit(UndoHistory& history, Project next);
bool history_undo(UndoHistory& history);
bool history_redo(UndoHistory& history);

}  // namespace quarn::core
