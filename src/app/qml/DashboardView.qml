import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Quellvar

// The working view: run inputs, start and abort, progress and the live log.
Rectangle {
    id: view
    objectName: "dashboardView"
    readonly property string route: "/dashboard"
    // Decided once, when the view is built.
    readonly property bool isDark: Theme.isDarkNow()
    readonly property DashboardController controller: AppPage.newDashboard(isDark)

    ThemePalette { id: pal; dark: view.isDark }
    color: pal.pageBackground

    FolderDialog {
        id: folderPicker
        objectName: "folder_picker"
        title: "Select Export Folder"
        // Qt Quick's own dialog (where the desktop offers no native one)
        // enables OPEN only once a folder in its list is chosen: the folder
        // it shows is the choice until the user picks one in the list, so
        // that the folder it opened in, or an empty one, can be taken.
        onCurrentFolderChanged: selectedFolder = currentFolder
        onVisibleChanged: if (visible) selectedFolder = currentFolder
        // A cancelled dialog, or one that returns no path, leaves the field.
        onAccepted: folderInput.text = view.controller.folderAfterPicking(folderInput.text, selectedFolder)
    }

    // The run options: kept in the working folder, read when the dialog
    // opens and when START is pressed.
    RunOptionsDialog {
        id: optionsDialog
        controller: view.controller
        colours: pal
        dark: view.isDark
    }

    StartOverDialog {
        id: startOverDialog
        colours: pal
        dark: view.isDark
        workbookName: filenameInput.text.trim().replace(/\.xlsx$/i, "")
        onAccepted: view.controller.handleStartOver(startMcInput.text, countInput.text,
                                                    folderInput.text, filenameInput.text)
    }

    // The inputs are looked at for an unfinished run once typing pauses.
    Timer {
        id: inputsSettled
        interval: 300
        onTriggered: view.controller.checkInputs(startMcInput.text, countInput.text,
                                                 folderInput.text, filenameInput.text)
    }

    // A run that ends while the window is behind others asks for attention.
    Connections {
        target: view.controller
        function onRunEnded() {
            const window = view.Window.window
            if (window && !window.active)
                window.alert(0)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight + 24
            color: pal.card
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: pal.border
            }
            Flow {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 25
                anchors.rightMargin: 25
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 12

                Row {
                    id: leftGroup
                    objectName: "header_left"
                    spacing: 12
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        height: 52
                        fillMode: Image.PreserveAspectFit
                        source: AppPage.assetsUrl + pal.logo
                        sourceSize.height: 104
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        color: pal.purple
                        radius: 6
                        width: badge.implicitWidth + 16
                        height: badge.implicitHeight + 6
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: "FREE TOOL"
                            font.pixelSize: 10
                            font.bold: true
                            color: "white"
                        }
                    }
                }
                Item {
                    // Pushes the right group to the far end while both fit.
                    width: Math.max(0, header.width - leftGroup.width - rightGroup.width - 2 * header.spacing)
                    height: 1
                }
                Row {
                    id: rightGroup
                    objectName: "header_right"
                    spacing: 8
                    height: leftGroup.height
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Reach carriers instantly using"
                        font.pixelSize: 12
                        color: pal.secondaryText
                    }
                    Button {
                        objectName: "quellvar_link"
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        contentItem: Text {
                            verticalAlignment: Text.AlignVCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: "Quellvar Cold Email Engines ->"
                            font.pixelSize: 12
                            font.bold: true
                            color: pal.accent
                        }
                        onClicked: AppPage.openWebsite()
                    }
                }
            }
        }

        // Body
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 20

            // Configuration panel
            Rectangle {
                objectName: "config_panel"
                Layout.preferredWidth: 380
                Layout.fillHeight: true
                color: pal.card
                radius: 12
                border.width: 1
                border.color: pal.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 14

                    Item {
                        Layout.fillWidth: true
                        implicitHeight: title.implicitHeight
                        Text {
                            id: title
                            text: "Scraper Configuration"
                            font.pixelSize: 15
                            font.bold: true
                            color: pal.text
                        }
                        // Drawn over the title's row, so the column below
                        // keeps its place.
                        ToolButton {
                            objectName: "run_options_button"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            height: 32
                            padding: 0
                            topInset: 0
                            bottomInset: 0
                            contentItem: IconText { icon: "tune"; color: pal.accent }
                            ToolTip.visible: hovered
                            ToolTip.text: "Run options"
                            Accessible.name: "Run options"
                            onClicked: optionsDialog.open()
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: pal.border }

                    OutlinedField {
                        id: startMcInput
                        objectName: "start_mc_input"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        label: "Starting MC / USDOT Number"
                        hint: "e.g. 1700000"
                        borderColor: pal.border
                        focusColor: pal.accent
                        fillColor: pal.card
                        onTextChanged: inputsSettled.restart()
                    }
                    OutlinedField {
                        id: countInput
                        objectName: "count_input"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        label: "Count (How many records to walk)"
                        hint: "e.g. 1000"
                        borderColor: pal.border
                        focusColor: pal.accent
                        fillColor: pal.card
                        onTextChanged: inputsSettled.restart()
                    }
                    OutlinedField {
                        id: folderInput
                        objectName: "folder_input"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        label: "Output Directory Path"
                        hint: "Click icon to browse folder..."
                        readOnly: true
                        borderColor: pal.border
                        focusColor: pal.accent
                        fillColor: pal.card
                        onTextChanged: inputsSettled.restart()
                        suffix: ToolButton {
                            objectName: "browse_button"
                            width: 40
                            height: 40
                            contentItem: IconText { icon: "folder_open"; color: pal.accent }
                            ToolTip.visible: hovered
                            ToolTip.text: "Browse Folder"
                            onClicked: folderPicker.open()
                        }
                    }
                    OutlinedField {
                        id: filenameInput
                        objectName: "filename_input"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        label: "Filename (without extension)"
                        hint: "e.g. fmcsa_leads_batch_1"
                        borderColor: pal.border
                        focusColor: pal.accent
                        fillColor: pal.card
                        onTextChanged: inputsSettled.restart()
                    }
                    ResumeLine {
                        objectName: "resume_line"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: view.controller.resumeText
                        colours: pal
                        onStartOver: startOverDialog.open()
                    }
                    Item { Layout.preferredHeight: 5 }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        ElevatedButton {
                            id: startButton
                            objectName: "start_btn"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 48
                            enabled: view.controller.startEnabled
                            leftPadding: 16; rightPadding: 16; topPadding: 12; bottomPadding: 12
                            fillColor: pal.accent
                            contentItem: Item {
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 8
                                    IconText { icon: "rocket_launch"; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                                    Text { text: "START SCRAPING"; font.bold: true; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                                }
                            }
                            onClicked: view.controller.handleStart(startMcInput.text, countInput.text,
                                                                   folderInput.text, filenameInput.text)
                        }
                        ElevatedButton {
                            id: stopButton
                            objectName: "stop_btn"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 48
                            enabled: view.controller.stopEnabled
                            leftPadding: 16; rightPadding: 16; topPadding: 12; bottomPadding: 12
                            fillColor: pal.abortRed
                            contentItem: Item {
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 8
                                    IconText { icon: "stop_circle"; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                    Text { text: "ABORT"; font.bold: true; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                }
                            }
                            onClicked: view.controller.handleStop()
                        }
                    }
                    Item { Layout.preferredHeight: 5 }
                    Text {
                        objectName: "progress_text"
                        text: view.controller.progressText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: pal.secondaryText
                    }
                    Text {
                        objectName: "rate_text"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: view.controller.rateText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: pal.secondaryText
                    }
                    Text {
                        objectName: "counts_text"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: view.controller.countsText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: pal.secondaryText
                    }
                    // A determinate bar that takes the height left at the
                    // bottom of the panel.
                    Rectangle {
                        objectName: "progress_bar"
                        property real value: view.controller.progressValue
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: pal.border
                        Rectangle {
                            objectName: "progress_fill"
                            width: parent.width * parent.value
                            height: parent.height
                            color: pal.accent
                        }
                    }
                }
            }

            // Log panel
            Rectangle {
                objectName: "log_panel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: pal.card
                radius: 12
                border.width: 1
                border.color: pal.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "LIVE RUNNER LOGS"
                            font.pixelSize: 12
                            font.bold: true
                            color: pal.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        Row {
                            spacing: 4
                            IconText { icon: "wifi_lock"; font.pixelSize: 14; color: pal.warning; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Use USA/Canada VPN for SAFER lookup"
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: pal.warning
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 8 }
                    LogPanel {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        model: view.controller.logModel
                        borderColor: pal.border
                        fillColor: pal.logBackground
                    }
                    // The run's outcome and its workbook, in view however
                    // far the log has scrolled.
                    RunEndBar {
                        objectName: "run_end_bar"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        visible: summary !== "" || workbookPath !== ""
                        summary: view.controller.summaryText
                        workbookPath: view.controller.workbookPath
                        colours: pal
                        onOpenWorkbook: view.controller.openWorkbook()
                        onShowFolder: view.controller.showWorkbookFolder()
                    }
                }
            }
        }
    }
}
