#pragma once
// A look at a model file's layout before the library reads it. The library trusts
// the counts in the file and, for a file cut short inside its header, goes on with
// made-up sizes and later ends the process; this walk bounds every count by what the
// file can hold and refuses a file the library could not use.

#include <filesystem>
#include <optional>
#include <string>

namespace quarn::transcribe::detail {

// None when the layout holds together; else the reason, in words.
[[nodiscard]] std::optional<std::string> model_layout_fault(const std::filesystem::path& model);

}  // namespace quarn::transcribe::detail
