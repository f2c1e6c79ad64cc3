#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "log/log_colour.hpp"
#include "log/palette_colours.hpp"

namespace quellvar::app {

// Every colour the window draws with, in one place: the program's palette
// in its dark and light sets, the fixed Material colours beside it, and the
// colour of each kind of log line. A view takes one set when it is built.
struct Palette {
    QColor page_background;
    QColor card;  // panels and the sign-up card
    QColor log_background;
    QColor accent;  // also the seed of the window's Material theme
    QColor purple;  // highlight
    QColor text;
    QColor secondary_text;
    QColor border;
    QColor warning;
    QString logo;  // file name in the assets folder
    // The window's own background, behind what the views leave to the
    // theme (the sign-up page): a tone of the accent's neutral palette, near
    // black in dark, near white in light.
    QColor theme_background;
};

const Palette& palette(bool dark);

// Fixed Material colours, the same in both sets.
inline const QColor RED_400{RED_400_RGB.r, RED_400_RGB.g, RED_400_RGB.b};  // error texts, lines
inline const QColor GREEN_400{GREEN_400_RGB.r, GREEN_400_RGB.g, GREEN_400_RGB.b};  // success lines
inline const QColor RED_700{0xD3, 0x2F, 0x2F};  // the abort button
inline const QColor BLACK_12{0, 0, 0, 31};      // the sign-up card's shadow

// The colour that a log line of the given kind is shown in (the kind comes
// from the keyword rule in log/log_colour.hpp).
QColor log_line_colour(LogColour kind, bool dark);

// The palette for QML: `dark` picks the set, the rest reads from it.
class ThemePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor card READ card NOTIFY darkChanged)
    Q_PROPERTY(QColor logBackground READ logBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor purple READ purple NOTIFY darkChanged)
    Q_PROPERTY(QColor text READ text NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor border READ border NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY darkChanged)
    Q_PROPERTY(QColor themeBackground READ themeBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor errorRed READ errorRed CONSTANT)
    Q_PROPERTY(QColor successGreen READ successGreen CONSTANT)
    Q_PROPERTY(QColor abortRed READ abortRed CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)

  public:
    explicit ThemePalette(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool dark);

    QColor pageBackground() const { return set().page_background; }
    QColor card() const { return set().card; }
    QColor logBackground() const { return set().log_background; }
    QColor accent() const { return set().accent; }
    QColor purple() const { return set().purple; }
    QColor text() const { return set().text; }
    QColor secondaryText() const { return set().secondary_text; }
    QColor border() const { return set().border; }
    QColor warning() const { return set().warning; }
    QString logo() const { return set().logo; }
    QColor themeBackground() const { return set().theme_background; }
    QColor errorRed() const { return RED_400; }
    QColor successGreen() const { return GREEN_400; }
    QColor abortRed() const { return RED_700; }
    QColor shadow() const { return BLACK_12; }

  signals:
    void darkChanged();

  private:
    const Palette& set() const { return palette(dark_); }

    bool dark_ = false;
};

}  // namespace quellvar::app
