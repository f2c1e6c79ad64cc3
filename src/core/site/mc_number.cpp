/*
 * Left-pads the decimal digits with zeros to seven; longer numbers pass unchanged.
 */
#include "site/mc_number.hpp"

namespace quellvar {

std::string padded_mc(std::uint64_t mc) {
    std::string digits = std::to_string(mc);
    if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
    return digits;
}

}  // namespace quellvar
