import QtQuick

// The program's colours for one view, dark or light as the view decided
// when it was built.
QtObject {
    property bool dark: false

    readonly property color pageBackground: dark ? "#0A0A0A" : "#F4F6FB"
    readonly property color card: dark ? "#111322" : "#FFFFFF"
    readonly property color logBackground: dark ? "#07080E" : "#1E293B"
    readonly property color accent: dark ? "#00F0FF" : "#0090A0"
    readonly property color purple: dark ? "#8A2BE2" : "#6A1CB0"
    readonly property color text: dark ? "#FFFFFF" : "#0A0A0A"
    readonly property color secondaryText: dark ? "#94A3B8" : "#516179"
    readonly property color border: dark ? "#1E293B" : "#E2E8F0"
    readonly property color warning: dark ? "#FBBF24" : "#D97706"
    readonly property string logo: dark ? "dark-mode-logo.png" : "light-mode-logo.png"

    readonly property color errorRed: "#EF5350"
    readonly property color successGreen: "#66BB6A"
    readonly property color abortRed: "#D32F2F"
    readonly property color shadow: Qt.rgba(0, 0, 0, 31 / 255)
}
