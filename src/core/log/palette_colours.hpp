#pragma once

#include <cstdint>

#include "log/log_colour.hpp"

namespace quellvar {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The program's palette in its dark and light sets: the one table that the
// window and the terminal runner both draw from.
struct PaletteColours {
    Rgb page_background;
    Rgb card;  // panels and the sign-up card
    Rgb log_background;
    Rgb accent;  // also the seed of the window's Material theme
    Rgb purple;  // highlight
    Rgb text;
    Rgb secondary_text;
    Rgb border;
    Rgb warning;
};

const PaletteColours& palette_colours(bool dark);

// Fixed Material colours, the same in both sets.
inline constexpr Rgb RED_400_RGB{0xEF, 0x53, 0x50};    // error texts and error lines
inline constexpr Rgb GREEN_400_RGB{0x66, 0xBB, 0x6A};  // success lines
inline constexpr Rgb WHITE_RGB{0xFF, 0xFF, 0xFF};      // plain lines

// The colour that a log line of the given kind is shown in.
Rgb log_line_rgb(LogColour kind, bool dark);

}  // namespace quellvar
