/*
 * Names threads, lowers their priority, and reports process and thread ids and the wall clock,
 * through Linux calls that do not throw.
 */
#include "quarn/platform/thread_name.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace quarn::platform {

void set_current_thread_name(std::string_view name) noexcept {
  char buf[16];
  // Linux allows 15 bytes and a terminator. For 14 ASCII letters and a two-byte character, n
  // starts at 15, falls on the second byte of that character, and steps back to 14.
  std::size_t n = name.size() < 15 ? name.size() : 15;
  // Never cut a multi-byte character in half.
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80) --n;
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

std::size_t current_thread_name(char* out, std::size_t size) noexcept {
  if (size == 0) return 0;
  char buf[17] = {};
  if (prctl(PR_GET_NAME, buf, 0, 0, 0) != 0) buf[0] = '\0';
  std::size_t n = std::strlen(buf);
  if (n >= size) n = size - 1;
  std::memcpy(out, buf, n);
  out[n] = '\0';
  return n;
}

void make_current_thread_background() noexcept {
  // Linux keeps a niceness per thread, addressed by its thread id.
  const auto tid = static_cast<id_t>(current_thread_id());
  // getpriority() can return -1 as a real niceness, so errno alone tells a failure apart.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, tid, std::min(now + 10, 19));
}

// On Linux the first thread's id equals the process id.
bool is_main_thread() noexcept { return current_thread_id() == current_process_id(); }

std::int64_t current_process_id() noexcept { return static_cast<std::int64_t>(getpid()); }

std::int64_t current_thread_id() noexcept { return static_cast<std::int64_t>(syscall(SYS_gettid)); }

std::uint64_t unix_time_ms() noexcept {
  timespec ts{};
  // A failed read and a time before 1970 both give 0. Otherwise 5 s and 250000000 ns become 5250.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace quarn::platform
