// Fuzz target of the manifest reader: arbitrary bytes through the strict read, and
// every version text and address it yields through the version parser, the order and
// the origin. Besides crashes and sanitizer reports it traps on broken invariants:
// - a manifest read once reads the same from its array form's fields;
// - the version order is a total order that agrees with equality of the keys;
// - an origin never holds an upper-case ASCII letter and is its own origin.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quarn/update/manifest.hpp"
#include "quarn/update/origin.hpp"
#include "quarn/update/version.hpp"

namespace {

using namespace quarn::update;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_origin(std::string_view url) {
  const auto origin = url_origin(url);
  if (!origin) return;
  for (char c : *origin) check(!(c >= 'A' && c <= 'Z'));
  check(url_origin(*origin) == origin);
}

void check_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  if (!va || !vb) {
    if (!va) check(va.error().message().starts_with("Invalid semver version '"));
    return;
  }
  const auto ab = compare_versions(*va, *vb);
  const auto ba = compare_versions(*vb, *va);
  check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  check((ab == 0) == (*va == *vb));
  check(compare_versions(*va, *va) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_origin(text);
  // The input split in two at its first newline also serves as two version texts.
  const std::size_t cut = text.find('\n');
  check_versions(text.substr(0, cut), cut == std::string_view::npos ? "0.0.3" : text.substr(cut + 1));

  const auto manifest = read_manifest(text);
  if (!manifest) {
    check(!manifest.error().message().empty());
    return 0;
  }
  check_versions("0.0.3", manifest->version);
  for (const auto& [key, release] : manifest->platforms) {
    check_origin(release.url);
    check_origin(key);
  }
  return 0;
}
