#pragma once
// What /proc shows of another process. A process may end at any moment, before or
// during a read of its files (the kernel then answers ENOENT or ESRCH): such a read
// gives "ended", never an exception.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::test {

// A /proc file read whole; none when it cannot be read to its end.
[[nodiscard]] std::optional<std::string> read_proc_file(const std::filesystem::path& path);

// The file `name` ("stat", "status", "comm") of process `pid`; none once it has ended.
[[nodiscard]] std::optional<std::string> read_process_file(int pid, std::string_view name);

// Gone, or a zombie that nobody reaps (the sandbox's init may not).
[[nodiscard]] bool process_ended(int pid);

}  // namespace quarn::test
