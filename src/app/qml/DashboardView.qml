import QtQuick
import QtQuick.Controls
import Quellvar

// The working view; its controls arrive with the run engine.
Rectangle {
    id: view
    objectName: "dashboardView"
    readonly property string route: "/dashboard"
    readonly property bool isDark: Theme.isDarkNow()
    ThemePalette { id: pal; dark: view.isDark }
    color: pal.pageBackground

    Label {
        anchors.centerIn: parent
        text: "Dashboard"
        color: pal.text
        font.pixelSize: 18
    }
}
