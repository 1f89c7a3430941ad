/*
 * Creates a project with one default sequence, and finds a sequence by id, giving the first match
 * or null.
 */
#include "quarn/core/document/project.hpp"

namespace quarn::core {

Project Project::create() {
  Project p;
  p.sequences.push_back(Sequence::create("seq1", "Sequence 1", RenderTarget::create_default()));
  return p;
}

Sequence* Project::sequence(std::string_view id) {
  for (Sequence& s : sequences) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The cast is sound because the search changes nothing.
const Sequence* Project::sequence(std::string_view id) const { return const_cast<Project*>(this)->sequence(id); }

}  // namespace quarn::core
