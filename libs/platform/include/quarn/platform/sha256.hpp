#pragma once
// An incremental SHA-256 digest, fed as data goes by.

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace quarn::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> bytes);
  // The digest of everything fed; the object starts over afterwards.
  [[nodiscard]] std::array<std::byte, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarn::platform
