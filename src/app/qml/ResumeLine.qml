import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quellvar

// Says, before START, that the inputs name an unfinished run, and offers to
// start it over instead.
Rectangle {
    id: line
    property string text
    property var colours
    signal startOver()

    implicitHeight: row.implicitHeight + 12
    radius: 6
    color: "transparent"
    border.width: 1
    border.color: colours.accent

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        spacing: 6
        IconText { icon: "history"; color: colours.accent; font.pixelSize: 18 }
        Text {
            objectName: "resume_text"
            Layout.fillWidth: true
            text: line.text
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: colours.text
        }
        Button {
            objectName: "start_over_button"
            flat: true
            topInset: 0
            bottomInset: 0
            leftPadding: 8
            rightPadding: 8
            contentItem: Text {
                text: "Start over"
                font.pixelSize: 12
                font.bold: true
                color: colours.accent
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: line.startOver()
        }
    }
}
