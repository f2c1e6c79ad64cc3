import QtQuick
import QtQuick.Controls
import Quellvar

// The framed live log: one selectable, plain-text entry per line, newest at
// the bottom and always in view.
Rectangle {
    id: container
    objectName: "log_container"
    property var model
    property color borderColor
    property color fillColor
    color: fillColor
    radius: 12
    border.width: 1
    border.color: borderColor

    ListView {
        id: logOutput
        objectName: "log_output"
        anchors.fill: parent
        anchors.margins: 15
        clip: true
        model: container.model
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        delegate: TextEdit {
            required property string entryText
            required property color entryColor
            width: ListView.view.width - 14
            text: entryText
            color: entryColor
            // Lines carry text read from web pages: never markup.
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Theme.monospaceFamily
            font.pixelSize: 12
        }

        onCountChanged: Qt.callLater(positionViewAtEnd)
    }
}
