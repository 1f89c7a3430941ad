#pragma once
// Files the cases write themselves (copies, fifos, junk) go in the program's scratch
// folder, which is removed when the tests end.

#include <filesystem>
#include <string>

#include <quarn/testing/scratch_dir.hpp>

namespace quarn::assets::testing {

inline std::filesystem::path scratch(const std::string& name) { return quarn::test::program_scratch_dir() / name; }

}  // namespace quarn::assets::testing
