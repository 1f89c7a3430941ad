/*
 * Computes SHA-256 digests piecewise through OpenSSL: update() feeds bytes into a context held by
 * State, and finish() returns the digest and starts the context afresh, so one object can hash
 * several messages in turn.
 */
#include "quarn/platform/sha256.hpp"

#include <new>

#include <openssl/evp.h>

namespace quarn::platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  State() : context(EVP_MD_CTX_new()) {
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      // The destructor does not run when a constructor throws, so the context is released here;
      // freeing null does nothing.
      EVP_MD_CTX_free(context);
      throw std::bad_alloc();
    }
  }
  ~State() { EVP_MD_CTX_free(context); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
// Leaves the source without a state, so it must be assigned to again before update() or finish().
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  // SHA-256 over memory cannot fail once the context exists.
  (void)EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::array<std::byte, 32> Sha256::finish() {
  std::array<std::byte, 32> digest{};
  unsigned int length = 0;
  (void)EVP_DigestFinal_ex(state_->context, reinterpret_cast<unsigned char*>(digest.data()), &length);
  (void)EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace quarn::platform
