#include "theme_palette.hpp"

#include "tonal_palette.hpp"

namespace quellvar::app {

const Palette& palette(bool dark) {
    static const Palette dark_set = [] {
        Palette set{
            .page_background = QColor(0x0A, 0x0A, 0x0A),
            .card = QColor(0x11, 0x13, 0x22),
            .log_background = QColor(0x07, 0x08, 0x0E),
            .accent = QColor(0x00, 0xF0, 0xFF),
            .purple = QColor(0x8A, 0x2B, 0xE2),
            .text = QColor(0xFF, 0xFF, 0xFF),
            .secondary_text = QColor(0x94, 0xA3, 0xB8),
            .border = QColor(0x1E, 0x29, 0x3B),
            .warning = QColor(0xFB, 0xBF, 0x24),
            .logo = QStringLiteral("dark-mode-logo.png"),
        };
        set.theme_background = tone_of(set.accent, DARK_BACKGROUND_TONE, NEUTRAL_CHROMA);
        return set;
    }();
    static const Palette light_set = [] {
        Palette set{
            .page_background = QColor(0xF4, 0xF6, 0xFB),
            .card = QColor(0xFF, 0xFF, 0xFF),
            .log_background = QColor(0x1E, 0x29, 0x3B),
            .accent = QColor(0x00, 0x90, 0xA0),
            .purple = QColor(0x6A, 0x1C, 0xB0),
            .text = QColor(0x0A, 0x0A, 0x0A),
            .secondary_text = QColor(0x51, 0x61, 0x79),
            .border = QColor(0xE2, 0xE8, 0xF0),
            .warning = QColor(0xD9, 0x77, 0x06),
            .logo = QStringLiteral("light-mode-logo.png"),
        };
        set.theme_background = tone_of(set.accent, LIGHT_BACKGROUND_TONE, NEUTRAL_CHROMA);
        return set;
    }();
    return dark ? dark_set : light_set;
}

QColor log_line_colour(LogColour kind, bool dark) {
    const Palette& colours = palette(dark);
    switch (kind) {
        case LogColour::Error:
            return RED_400;
        case LogColour::Success:
            return GREEN_400;
        case LogColour::Processing:
            return colours.accent;
        case LogColour::Warning:
            return colours.warning;
        case LogColour::Highlight:
            return colours.purple;
        case LogColour::Plain:
            break;
    }
    return QColor(Qt::white);
}

ThemePalette::ThemePalette(QObject* parent) : QObject(parent) {}

void ThemePalette::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace quellvar::app
