import QtQuick
import Quellvar

// One Material icon, by its code point in the bundled icon font.
Text {
    property string icon: ""
    readonly property var codePoints: ({
        "folder": "\ue2c7",
        "folder_open": "\ue2c8",
        "history": "\ue889",
        "open_in_new": "\ue89e",
        "rocket_launch": "\ueb9b",
        "stop_circle": "\uef71",
        "tune": "\ue429",
        "wifi_lock": "\ue1e1"
    })
    text: codePoints[icon] || ""
    font.family: Theme.iconFamily
    font.pixelSize: 20
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
