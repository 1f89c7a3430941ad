#include "quarn/ingest/filmstrip_hold.hpp"

#include <algorithm>
#include <csignal>

#include "quarn/platform/process.hpp"

namespace quarn::ingest {

void FilmstripHold::set(bool held) {
  std::lock_guard lock(mutex_);
  if (held == held_) return;
  held_ = held;
  for (const platform::Child* child : children_) child->signal(held ? SIGSTOP : SIGCONT);
}

bool FilmstripHold::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

FilmstripHold::Entry::Entry(FilmstripHold* hold, const platform::Child& child) : hold_(hold), child_(&child) {
  if (hold_ == nullptr) return;
  std::lock_guard lock(hold_->mutex_);
  hold_->children_.push_back(child_);
  if (hold_->held_) child_->signal(SIGSTOP);
}

FilmstripHold::Entry::~Entry() {
  if (hold_ == nullptr) return;
  std::lock_guard lock(hold_->mutex_);
  std::erase(hold_->children_, child_);
  // Not yet reaped, so the id is still this child's; a stopped one could not end.
  if (hold_->held_) child_->signal(SIGCONT);
}

}  // namespace quarn::ingest
