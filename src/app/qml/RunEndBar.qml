import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quellvar

// Under the log: the latest run's summary, and its workbook one click away.
ColumnLayout {
    id: bar
    property string summary
    property string workbookPath
    property var colours
    signal openWorkbook()
    signal showFolder()
    spacing: 8

    Text {
        objectName: "summary_text"
        Layout.fillWidth: true
        visible: bar.summary !== ""
        text: bar.summary
        wrapMode: Text.Wrap
        font.pixelSize: 12
        font.bold: true
        color: bar.colours.text
    }
    RowLayout {
        visible: bar.workbookPath !== ""
        spacing: 10
        Button {
            objectName: "open_workbook_btn"
            flat: true
            leftPadding: 12
            rightPadding: 12
            contentItem: Row {
                spacing: 6
                IconText { icon: "open_in_new"; font.pixelSize: 16; color: bar.colours.accent; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Open workbook"; font.bold: true; font.pixelSize: 12; color: bar.colours.accent; anchors.verticalCenter: parent.verticalCenter }
            }
            ToolTip.visible: hovered
            ToolTip.text: bar.workbookPath
            onClicked: bar.openWorkbook()
        }
        Button {
            objectName: "show_folder_btn"
            flat: true
            leftPadding: 12
            rightPadding: 12
            contentItem: Row {
                spacing: 6
                IconText { icon: "folder"; font.pixelSize: 16; color: bar.colours.accent; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Show in folder"; font.bold: true; font.pixelSize: 12; color: bar.colours.accent; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: bar.showFolder()
        }
    }
}
