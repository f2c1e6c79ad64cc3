/*
 * Makes a tone of a seed colour by way of CIE L*a*b* in polar form: lightness, chroma and hue.
 * lch_of() goes from sRGB through linear RGB and XYZ; tone_of() keeps the hue found there, puts in
 * the wanted lightness and chroma, and converts back. Where sRGB cannot show the result, chroma is
 * reduced while lightness and hue stay.
 */
#include "tonal_palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quellvar::app {

namespace {

using Triple = std::array<double, 3>;

constexpr Triple D65_WHITE{0.95047, 1.0, 1.08883};
// Where the cube root and the straight line of lab_f() meet: at this t, KAPPA * t is 8 and (8 +
// 16) / 116 is 6/29, the cube root of EPSILON.
constexpr double EPSILON = 216.0 / 24389.0;  // (6/29)^3
constexpr double KAPPA = 24389.0 / 27.0;     // (29/3)^3

double to_linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double from_linear(double channel) {
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

double lab_f(double t) { return t > EPSILON ? std::cbrt(t) : (KAPPA * t + 16) / 116; }

double lab_f_inverse(double f) {
    const double cube = f * f * f;
    return cube > EPSILON ? cube : (116 * f - 16) / KAPPA;
}

// Linear sRGB of a CIE L*a*b* colour; channels outside [0, 1] are outside
// what sRGB can show.
Triple linear_rgb_of_lab(double l, double a, double b) {
    const double fy = (l + 16) / 116;
    const double x = D65_WHITE[0] * lab_f_inverse(fy + a / 500);
    const double y = D65_WHITE[1] * lab_f_inverse(fy);
    const double z = D65_WHITE[2] * lab_f_inverse(fy - b / 200);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
            -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool in_gamut(const Triple& rgb) {
    // Leaves room for rounding; tone_of() clamps what is left over.
    constexpr double slack = 1e-9;
    return std::all_of(rgb.begin(), rgb.end(),
                       [](double c) { return c >= -slack && c <= 1 + slack; });
}

Triple linear_rgb_of_lch(double lightness, double chroma, double hue_radians) {
    return linear_rgb_of_lab(lightness, chroma * std::cos(hue_radians),
                             chroma * std::sin(hue_radians));
}

}  // namespace

Lch lch_of(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    const double r = to_linear(rgb.redF());
    const double g = to_linear(rgb.greenF());
    const double b = to_linear(rgb.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = lab_f(x / D65_WHITE[0]);
    const double fy = lab_f(y / D65_WHITE[1]);
    const double fz = lab_f(z / D65_WHITE[2]);
    const double l = 116 * fy - 16;
    const double a = 500 * (fx - fy);
    const double bb = 200 * (fy - fz);
    double hue = std::atan2(bb, a) * 180 / std::numbers::pi;
    // atan2 gives -180 to 180 degrees, so -90 becomes 270.
    if (hue < 0) hue += 360;
    return {l, std::hypot(a, bb), hue};
}

QColor tone_of(const QColor& seed, double tone, double chroma) {
    tone = std::clamp(tone, 0.0, 100.0);
    const Lch source = lch_of(seed);
    const double hue = source.hue * std::numbers::pi / 180;
    // A grey seed has no hue to keep (its a and b are rounding noise).
    if (source.chroma < 0.01) chroma = 0;
    // A negative chroma would point to the opposite hue.
    chroma = std::max(chroma, 0.0);
    if (!in_gamut(linear_rgb_of_lch(tone, chroma, hue))) {
        // The largest chroma that fits, by halving: in gamut at 0, not at
        // `chroma`.
        double fits = 0;
        double too_much = chroma;
        // From a chroma of 48 the first try is 24, then 36 if that fits or 12 if not. Forty
        // halvings shrink the gap far below what 8-bit channels can show.
        for (int step = 0; step < 40; ++step) {
            const double middle = (fits + too_much) / 2;
            (in_gamut(linear_rgb_of_lch(tone, middle, hue)) ? fits : too_much) = middle;
        }
        // The lower end has been tested as fitting, or is 0, the grey of this tone.
        chroma = fits;
    }
    const Triple rgb = linear_rgb_of_lch(tone, chroma, hue);
    auto channel = [](double linear) {
        return static_cast<int>(std::lround(std::clamp(from_linear(linear), 0.0, 1.0) * 255));
    };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

}  // namespace quellvar::app
