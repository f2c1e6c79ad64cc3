import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quellvar

// Asks before the unfinished run of the inputs is set aside and the range
// walked again from its first MC number.
Dialog {
    id: dialog
    objectName: "start_over_dialog"
    property var colours
    property bool dark
    property string workbookName

    title: "Start over?"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 420
    Material.theme: dark ? Material.Dark : Material.Light
    Material.accent: colours.accent
    Material.background: colours.card

    contentItem: Text {
        text: "The unfinished run's workbook and journal, and its CSV if it has one, are "
              + "kept beside it as \"" + dialog.workbookName + " (previous)\", and START "
              + "walks the range again from its first MC number."
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: dialog.colours.text
    }
    footer: DialogButtonBox {
        Button {
            objectName: "start_over_cancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "start_over_confirm"
            text: "Start over"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
