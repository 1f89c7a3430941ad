#include "key_lock.hpp"

#include <unordered_map>

namespace quarn::ingest {

std::shared_ptr<std::mutex> build_lock(const std::string& name) {
  // Never destroyed: a builder on a detached thread may still take its turn at exit.
  static std::mutex& table_mutex = *new std::mutex;
  static auto& table = *new std::unordered_map<std::string, std::shared_ptr<std::mutex>>;
  std::lock_guard lock(table_mutex);
  auto& slot = table[name];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace quarn::ingest
