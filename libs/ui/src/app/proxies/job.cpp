// A proxy job's thread: the transcode into the part file, then the rename that
// publishes it under the name the queue looks for.
#include <fmt/core.h>

#include "quarn/ingest/proxy_names.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

ProxyJobResult generate_proxy_job(const std::filesystem::path& file, const std::filesystem::path& proxy,
                                  const encode::ProxySpec& spec, const encode::ProxyRange& range,
                                  const CancelFlag& cancel, encode::ProxyProgress& progress) {
  const ProxyJobError canceled{ProxyJobError::Kind::Canceled, {}};
  const std::filesystem::path part = ingest::proxy_part_path(proxy);
  std::error_code ec;
  std::filesystem::remove(part, ec);
  auto made = encode::run_proxy_transcode(file, part, spec, range, cancel.flag.get(), progress);
  if (!made) {
    std::filesystem::remove(part, ec);
    if (made.error().kind == encode::ProxyError::Kind::Canceled) return std::unexpected(canceled);
    (void)log::log_failure("Proxy generation failed", made.error());
    return std::unexpected(ProxyJobError{ProxyJobError::Kind::Failed, made.error().message()});
  }
  std::filesystem::rename(part, proxy, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return std::unexpected(
        ProxyJobError{ProxyJobError::Kind::Failed, fmt::format("could not publish proxy: {}", ec.message())});
  }
  // The published file stays: it is whole, and a later run finds it.
  if (cancel.cancelled()) return std::unexpected(canceled);
  return proxy;
}

}  // namespace quarn::ui
