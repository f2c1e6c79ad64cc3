#include "log/palette_colours.hpp"

namespace quellvar {

const PaletteColours& palette_colours(bool dark) {
    static constexpr PaletteColours DARK{
        .page_background = {0x0A, 0x0A, 0x0A},
        .card = {0x11, 0x13, 0x22},
        .log_background = {0x07, 0x08, 0x0E},
        .accent = {0x00, 0xF0, 0xFF},
        .purple = {0x8A, 0x2B, 0xE2},
        .text = {0xFF, 0xFF, 0xFF},
        .secondary_text = {0x94, 0xA3, 0xB8},
        .border = {0x1E, 0x29, 0x3B},
        .warning = {0xFB, 0xBF, 0x24},
    };
    static constexpr PaletteColours LIGHT{
        .page_background = {0xF4, 0xF6, 0xFB},
        .card = {0xFF, 0xFF, 0xFF},
        .log_background = {0x1E, 0x29, 0x3B},
        .accent = {0x00, 0x90, 0xA0},
        .purple = {0x6A, 0x1C, 0xB0},
        .text = {0x0A, 0x0A, 0x0A},
        .secondary_text = {0x51, 0x61, 0x79},
        .border = {0xE2, 0xE8, 0xF0},
        .warning = {0xD9, 0x77, 0x06},
    };
    return dark ? DARK : LIGHT;
}

Rgb log_line_rgb(LogColour kind, bool dark) {
    const PaletteColours& colours = palette_colours(dark);
    switch (kind) {
        case LogColour::Error:
            return RED_400_RGB;
        case LogColour::Success:
            return GREEN_400_RGB;
        case LogColour::Processing:
            return colours.accent;
        case LogColour::Warning:
            return colours.warning;
        case LogColour::Highlight:
            return colours.purple;
        case LogColour::Plain:
            break;
    }
    return WHITE_RGB;
}

}  // namespace quellvar
