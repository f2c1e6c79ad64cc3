import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A Material elevated button whose fill takes its full height: a shadow at
// rest, a deeper one while pressed, none while disabled, and the ripple of
// a press.
Button {
    id: control
    property color fillColor
    property real radius: 8
    // How much of the fill shows while the button is disabled.
    property real disabledOpacity: 0.45
    // Material's elevations for a raised button, in dp.
    readonly property int elevation: !enabled ? 0 : down ? 8 : 2

    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 48
        radius: control.radius
        color: control.fillColor
        opacity: control.enabled ? 1 : control.disabledOpacity
        layer.enabled: control.elevation > 0
        layer.effect: ElevationEffect { elevation: control.elevation }

        Ripple {
            width: parent.width
            height: parent.height
            clipRadius: control.radius
            pressed: control.pressed
            anchor: control
            active: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
