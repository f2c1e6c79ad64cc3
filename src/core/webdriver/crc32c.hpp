#pragma once

#include <cstddef>
#include <cstdint>

namespace quellvar::webdriver {

// CRC-32C (Castagnoli), the checksum Google Cloud Storage sends in
// x-goog-hash. Pass the previous result as `crc` to continue over data that
// arrives in pieces.
std::uint32_t crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace quellvar::webdriver
