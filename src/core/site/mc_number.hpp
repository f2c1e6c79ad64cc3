#pragma once

#include <cstdint>
#include <string>

namespace quellvar {

// An MC number as log lines and records show it: at least seven digits,
// padded with leading zeros ("0001234").
std::string padded_mc(std::uint64_t mc);

}  // namespace quellvar
