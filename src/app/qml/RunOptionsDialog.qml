import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quellvar

// The choices for long runs: browsers side by side, a pace towards the
// site, a proxy server, a Selenium Grid hub and a CSV beside the workbook.
// Read from the saved file when it opens; SAVE checks every value and keeps
// the dialog open with the refusal when one is bad.
Dialog {
    id: dialog
    objectName: "run_options_dialog"
    property var controller
    property var colours
    property bool dark

    title: "Run options"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 440
    Material.theme: dark ? Material.Dark : Material.Light
    Material.accent: colours.accent
    Material.background: colours.card

    function load() {
        const saved = controller.runOptions()
        browsersInput.text = saved.browsers
        paceInput.text = saved.pace
        proxyInput.text = saved.proxy
        gridInput.text = saved.grid
        csvCheck.checked = saved.csv
        problemText.text = saved.problem
        errorText.text = ""
    }
    function save() {
        errorText.text = controller.saveRunOptions(browsersInput.text, paceInput.text,
                                                   proxyInput.text, gridInput.text,
                                                   csvCheck.checked)
        if (errorText.text === "")
            dialog.close()
    }
    onAboutToShow: load()

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            id: problemText
            objectName: "run_options_problem"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: dialog.colours.warning
        }
        OutlinedField {
            id: browsersInput
            objectName: "browsers_input"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            label: "Browsers side by side (1 to 16)"
            hint: "1"
            borderColor: dialog.colours.border
            focusColor: dialog.colours.accent
            fillColor: dialog.colours.card
        }
        OutlinedField {
            id: paceInput
            objectName: "pace_input"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            label: "Pace: MC numbers a minute (empty: no cap)"
            hint: "e.g. 30"
            borderColor: dialog.colours.border
            focusColor: dialog.colours.accent
            fillColor: dialog.colours.card
        }
        OutlinedField {
            id: proxyInput
            objectName: "proxy_input"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            label: "Proxy server (outside the US and Canada)"
            hint: "host:port or socks5://host:port"
            borderColor: dialog.colours.border
            focusColor: dialog.colours.accent
            fillColor: dialog.colours.card
        }
        OutlinedField {
            id: gridInput
            objectName: "grid_input"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            label: "Selenium Grid hub (empty: this computer)"
            hint: "http://host:4444"
            borderColor: dialog.colours.border
            focusColor: dialog.colours.accent
            fillColor: dialog.colours.card
        }
        // NAME.csv beside NAME.xlsx, for the programs that import no workbook.
        CheckBox {
            id: csvCheck
            objectName: "csv_checkbox"
            Layout.fillWidth: true
            text: "Also save a CSV"
        }
        Text {
            id: errorText
            objectName: "run_options_error"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: dialog.colours.errorRed
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "run_options_cancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "run_options_save"
            text: "Save"
            flat: true
            // Saved only once every value passes; the dialog stays open
            // with the refusal otherwise.
            onClicked: dialog.save()
        }
    }
}
