// The origin of an address.
#include "quarn/update/origin.hpp"

#include <gtest/gtest.h>

namespace quarn::update {
namespace {

TEST(UrlOrigin, SchemeAndAuthorityLowered) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  // The origin ends at the first `/`, `?` or `#` after the authority. User and port stay in it, so
  // an explicit `:443` gives a different origin from the same host without a port. Text with no
  // scheme or an empty authority has none.
  const Case cases[] = {
      {"https://Updates.Example.COM/quarn/manifest.json", "https://updates.example.com"},
      {"HTTPS://updates.example.com", "https://updates.example.com"},
      {"https://updates.example.com:443/x", "https://updates.example.com:443"},
      {"https://User@Host/x", "https://user@host"},
      {"https://host?q=1", "https://host"},
      {"https://host#frag", "https://host"},
      {"http://host/x", "http://host"},
      {"/quarn/file", std::nullopt},
      {"host/path", std::nullopt},
      {"://host/x", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://", std::nullopt},
      {"", std::nullopt},
  };
  // Absent origins are compared too, so an empty string in place of none would fail.
  for (const Case& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace quarn::update
