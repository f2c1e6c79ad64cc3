#pragma once

#include <QColor>

namespace quellvar::app {

// A colour in CIE LCh (from CIE L*a*b*, D65 white): lightness 0 (black) to
// 100 (white), chroma 0 (grey) upwards, hue angle in degrees.
struct Lch {
    double lightness;
    double chroma;
    double hue;
};

Lch lch_of(const QColor& colour);

// One tone of the seed's tonal palette: the seed's hue at the given
// lightness (the tone) and chroma. Where sRGB cannot show that chroma at
// that tone, the chroma is lowered until it can; hue and tone stay.
QColor tone_of(const QColor& seed, double tone, double chroma);

// The themes' neutral palette, from which their backgrounds come: the
// seed's hue with a chroma just enough to see it.
inline constexpr double NEUTRAL_CHROMA = 4;
// The background tones of the dark and the light theme.
inline constexpr double DARK_BACKGROUND_TONE = 6;
inline constexpr double LIGHT_BACKGROUND_TONE = 98;

}  // namespace quellvar::app
