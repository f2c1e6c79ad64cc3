/*
 * Computes the checksum one byte at a time from a 256-entry table, which is built once, on the
 * first call.
 */
#include "webdriver/crc32c.hpp"

#include <array>

namespace quellvar::webdriver {

std::uint32_t crc32c(const void* data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Undoes the previous call's closing inversion, so that chained pieces give the same result as
    // one pass; size 0 returns `crc` unchanged.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace quellvar::webdriver
