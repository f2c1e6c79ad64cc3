/*
 * Turns the toolkit-free RGB values of the log code into the QColor sets that views and QML draw
 * with. ThemePalette holds only the dark flag and reads its set colours through palette().
 */
#include "theme_palette.hpp"

#include "log/palette_colours.hpp"
#include "tonal_palette.hpp"

namespace quellvar::app {

namespace {

QColor qt_colour(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// The window background is computed, not listed: the accent's hue at chroma 4, with tone 6 for
// dark or 98 for light.
Palette palette_set(bool dark) {
    const PaletteColours& colours = palette_colours(dark);
    Palette set{
        .page_background = qt_colour(colours.page_background),
        .card = qt_colour(colours.card),
        .log_background = qt_colour(colours.log_background),
        .accent = qt_colour(colours.accent),
        .purple = qt_colour(colours.purple),
        .text = qt_colour(colours.text),
        .secondary_text = qt_colour(colours.secondary_text),
        .border = qt_colour(colours.border),
        .warning = qt_colour(colours.warning),
        .logo = dark ? QStringLiteral("dark-mode-logo.png") : QStringLiteral("light-mode-logo.png"),
        .theme_background =
            tone_of(qt_colour(colours.accent), dark ? DARK_BACKGROUND_TONE : LIGHT_BACKGROUND_TONE,
                    NEUTRAL_CHROMA),
    };
    return set;
}

}  // namespace

const Palette& palette(bool dark) {
    // Both sets are built on the first call and never change, so returned references stay valid
    // until the program exits.
    static const Palette dark_set = palette_set(true);
    static const Palette light_set = palette_set(false);
    return dark ? dark_set : light_set;
}

QColor log_line_colour(LogColour kind, bool dark) { return qt_colour(log_line_rgb(kind, dark)); }

ThemePalette::ThemePalette(QObject* parent) : QObject(parent) {}

void ThemePalette::setDark(bool dark) {
    // An unchanged value must not signal, as darkChanged makes QML read every set colour again.
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace quellvar::app
