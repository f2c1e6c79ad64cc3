import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An outlined text field whose label sits inside while the field is empty
// and floats onto the border once it is focused or filled; the hint shows
// inside while the field is focused and empty, starting after the cursor.
TextField {
    id: field
    property string label: ""
    property string hint: ""
    required property color borderColor
    required property color focusColor
    // The colour behind the field, so the floating label can cut the border.
    required property color fillColor
    // An optional control at the end of the field (an icon button, say).
    property Item suffix: null

    readonly property bool floating: activeFocus || text.length > 0

    implicitHeight: 55
    leftPadding: 14
    rightPadding: suffix ? suffix.width + 14 : 14
    topPadding: 8
    bottomPadding: 8
    verticalAlignment: TextInput.AlignVCenter
    // The hint is drawn below, after the cursor; the control's own
    // placeholder would start under it.
    placeholderText: ""
    Accessible.description: hint
    selectByMouse: true
    font.pixelSize: 14

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? field.focusColor : field.borderColor
    }

    Rectangle {
        id: labelCut
        visible: field.floating && field.label.length > 0
        color: field.fillColor
        x: labelText.x - 4
        y: labelText.y
        width: labelText.implicitWidth + 8
        height: labelText.implicitHeight
    }

    Text {
        id: hintText
        objectName: "hint"
        visible: field.activeFocus && field.length === 0 && field.preeditText.length === 0
        text: field.hint
        // Past the cursor (2 px in Material) with a gap as wide again.
        x: field.leftPadding + 4
        width: Math.max(0, field.width - x - field.rightPadding)
        y: field.topPadding
        height: field.height - field.topPadding - field.bottomPadding
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: field.font
        color: field.Material.hintTextColor
    }

    Text {
        id: labelText
        text: field.label
        color: field.activeFocus ? field.focusColor : field.Material.hintTextColor
        font.pixelSize: field.floating ? 12 : 15
        x: field.leftPadding
        y: field.floating ? -implicitHeight / 2 : (field.height - implicitHeight) / 2
        Behavior on y { NumberAnimation { duration: 120 } }
        Behavior on font.pixelSize { NumberAnimation { duration: 120 } }
    }

    onSuffixChanged: {
        if (suffix) {
            suffix.parent = field
            suffix.anchors.right = field.right
            suffix.anchors.rightMargin = 4
            suffix.anchors.verticalCenter = field.verticalCenter
        }
    }
}
