import QtQuick
import Quellvar

// One Material icon, by its code point in the bundled icon font.
Text {
    property string icon: ""
    readonly property var codePoints: ({
        "folder_open": "\ue2c8",
        "rocket_launch": "\ueb9b",
        "stop_circle": "\uef71",
        "wifi_lock": "\ue1e1"
    })
    text: codePoints[icon] || ""
    font.family: Theme.iconFamily
    font.pixelSize: 20
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
