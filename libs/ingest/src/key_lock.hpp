#pragma once
// Part files carry only the process id, so two builders of one cache file in this
// process would write the same part file; they take turns on a lock per name.

#include <memory>
#include <mutex>
#include <string>

namespace quarn::ingest {

// The lock of one cache file's builds (the key with the cache's suffix), made on
// first use and never freed.
std::shared_ptr<std::mutex> build_lock(const std::string& name);

}  // namespace quarn::ingest
