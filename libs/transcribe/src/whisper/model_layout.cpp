/*
 * Walks a model file from front to back and names the first part that does not fit in the bytes
 * the file has. Reader counts the unread bytes and checks each read or skip against that count
 * before moving, so the steps must follow the order of the file.
 */
#include "whisper/model_layout.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace quarn::transcribe::detail {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr int kHyperParameters = 11;
constexpr int kFtype = 10;

class Reader {
 public:
  Reader(const std::filesystem::path& path, std::uint64_t size) : in_(path, std::ios::binary), left_(size) {}
  [[nodiscard]] bool ok() const { return static_cast<bool>(in_); }
  [[nodiscard]] std::uint64_t left() const { return left_; }
  bool read_i32(std::int32_t& v) {
    // The bytes are joined lowest first whatever the host's byte order: 6c 6d 67 67 becomes
    // 0x67676d6c.
    unsigned char b[4];
    if (left_ < 4 || !in_.read(reinterpret_cast<char*>(b), 4)) return false;
    left_ -= 4;
    v = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                  std::uint32_t(b[3]) << 24);
    return true;
  }
  bool skip(std::uint64_t n) {
    // Seeking past the end of a file need not fail, so this comparison is what catches a length
    // the file cannot hold.
    if (n > left_) return false;
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    left_ -= n;
    return static_cast<bool>(in_);
  }

 private:
  std::ifstream in_;
  std::uint64_t left_;
};

}  // namespace

std::optional<std::string> model_layout_fault(const std::filesystem::path& model) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(model, ec);
  if (ec) return std::nullopt;  // the library words a missing or unreadable file itself
  Reader r(model, size);
  if (!r.ok()) return std::nullopt;
  std::int32_t magic = 0;
  if (!r.read_i32(magic)) return "the file is too short to be a model";
  if (static_cast<std::uint32_t>(magic) != kMagic) return std::nullopt;  // the library says "bad magic"
  std::array<std::int32_t, kHyperParameters> h{};
  for (int i = 0; i < kHyperParameters; ++i)
    if (!r.read_i32(h[static_cast<std::size_t>(i)])) return "the file ends inside its hyper-parameters";
  // Index 10 may be zero; the other ten values must be at least 1.
  for (int i = 0; i < kHyperParameters; ++i)
    if (h[static_cast<std::size_t>(i)] < (i == kFtype ? 0 : 1)) return "a hyper-parameter is out of range";
  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.read_i32(n_mel) || !r.read_i32(n_fft) || n_mel < 0 || n_fft < 0) return "the mel filters are cut short";
  // Widening before multiplying keeps the product exact: two counts below 2^31, times 4, stay
  // below 2^64.
  if (!r.skip(std::uint64_t(n_mel) * std::uint64_t(n_fft) * 4)) return "the mel filters are cut short";
  std::int32_t n_vocab = 0;
  // Each entry starts with a 4-byte length, so a count above a quarter of the remaining bytes
  // cannot be true and is refused before the loop.
  if (!r.read_i32(n_vocab) || n_vocab < 0 || std::uint64_t(n_vocab) * 4 > r.left())
    return "the vocabulary is cut short";
  for (std::int32_t i = 0; i < n_vocab; ++i) {
    std::int32_t len = 0;
    // A negative length turns into a huge unsigned one, -1 into 4294967295, which skip refuses
    // unless that many bytes remain.
    if (!r.read_i32(len) || !r.skip(static_cast<std::uint32_t>(len))) return "the vocabulary is cut short";
  }
  if (r.left() < 12) return "the file holds no tensors";
  return std::nullopt;
}

}  // namespace quarn::transcribe::detail
