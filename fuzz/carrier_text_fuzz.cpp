// The text rules applied to what carrier pages hold: names, addresses,
// phone numbers as typed, any bytes at all.
#include <cstdint>
#include <string>
#include <string_view>

#include "site/carrier_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quellvar::trim(text);
    (void)quellvar::collapse_white_space(text);
    (void)quellvar::normalize_legal_name(text);
    (void)quellvar::state_code_from_address(text);
    (void)quellvar::title_case(text);
    (void)quellvar::capitalize(text);
    (void)quellvar::to_upper(text);
    (void)quellvar::to_lower(text);
    return 0;
}
