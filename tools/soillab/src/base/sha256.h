// SHA-256 of a file or a text, so that a test's metadata names the very
// library (and path file) that produced it; no dependency for one digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace soillab {

class Sha256 {
 public:
  Sha256();
  void add(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string hex();

 private:
  void block(const unsigned char* data);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0; // bytes added
};

std::string sha256_hex(const std::string& text);
// InputError naming the file when it cannot be read.
std::string file_sha256(const std::string& path);

} // namespace soillab
