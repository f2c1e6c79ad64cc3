import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
        ScrollBar.vertical: ScrollBar {
            objectName: "log_scroll_bar"
            policy: ScrollBar.AlwaysOn
            // The log's background is dark in both themes.
            Material.theme: Material.Dark
            onPressedChanged: if (pressed) logOutput.pinnedToEnd = false
        }

        delegate: TextEdit {
            required property int index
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
            onHeightChanged: if (ListView.view && index === ListView.view.count - 1) ListView.view.keepAtEnd()
        }

        // Follows the newest entry until the user moves the view (flicks,
        // turns the wheel or takes the scroll bar); the next line brings it
        // back. The newest entry's text is laid out after the entry is placed
        // and may grow it, so that growth also moves the view to the end.
        // Once full, an entry comes in as the oldest goes and the count stays
        // the same: watch insertions, not the count.
        property bool pinnedToEnd: true
        function followEnd() {
            cancelFlick()
            pinnedToEnd = true
            positionViewAtEnd()
        }
        function keepAtEnd() {
            if (pinnedToEnd)
                Qt.callLater(positionViewAtEnd)
        }
        onContentHeightChanged: keepAtEnd()
        onMovementStarted: pinnedToEnd = false
        Connections {
            target: container.model
            function onRowsInserted() { Qt.callLater(logOutput.followEnd) }
        }
    }
}
