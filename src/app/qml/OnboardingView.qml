import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quellvar

// The one-time sign-up: name, e-mail and WhatsApp number.
Item {
    id: view
    objectName: "onboardingView"
    readonly property string route: "/onboarding"
    // Decided once, when the view is built.
    readonly property bool isDark: Theme.isDarkNow()

    ThemePalette { id: pal; dark: view.isDark }

    SignUpForm {
        id: form
        objectName: "signUpForm"
        page: AppPage
    }

    // A soft shadow under the card.
    Repeater {
        model: 8
        Rectangle {
            required property int index
            x: card.x - (index + 1) * 3
            y: card.y - (index + 1) * 3 + 4
            width: card.width + (index + 1) * 6
            height: card.height + (index + 1) * 6
            radius: card.radius + (index + 1) * 3
            color: Qt.rgba(0, 0, 0, (31 / 255) / 8 * (8 - index) / 4.5)
        }
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: 420
        height: column.implicitHeight + 70
        radius: 16
        color: pal.card
        border.width: 1
        border.color: pal.border

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 35
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 50
                // As wide as the logo is at this height, so it cannot
                // widen the column.
                Layout.preferredWidth: implicitHeight > 0 ? implicitWidth * 50 / implicitHeight : 0
                Layout.maximumWidth: 340
                fillMode: Image.PreserveAspectFit
                source: AppPage.assetsUrl + pal.logo
                sourceSize.height: 100
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Free FMCSA Lead-Gen Scraper Tool"
                font.pixelSize: 13
                color: pal.secondaryText
                horizontalAlignment: Text.AlignHCenter
            }
            Item { Layout.preferredHeight: 10 }

            OutlinedField {
                id: nameInput
                objectName: "name_input"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 340
                Layout.preferredHeight: 55
                label: "Full Name"
                hint: "e.g. John Doe"
                borderColor: pal.border
                focusColor: pal.accent
                fillColor: pal.card
            }
            OutlinedField {
                id: emailInput
                objectName: "email_input"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 340
                Layout.preferredHeight: 55
                label: "Email Address"
                hint: "e.g. john.doe@example.com"
                borderColor: pal.border
                focusColor: pal.accent
                fillColor: pal.card
            }
            OutlinedField {
                id: whatsappInput
                objectName: "whatsapp_input"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 340
                Layout.preferredHeight: 55
                label: "WhatsApp Number (with country code)"
                hint: "e.g. +14155552671 or +923001234567"
                borderColor: pal.border
                focusColor: pal.accent
                fillColor: pal.card
            }
            Text {
                objectName: "error_text"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                visible: text.length > 0
                text: form.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: pal.errorRed
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            Item { Layout.preferredHeight: 5 }

            Button {
                id: submitButton
                objectName: "submit_btn"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 340
                Layout.preferredHeight: 48
                enabled: !form.busy
                background: Rectangle {
                    radius: 8
                    color: pal.accent
                    opacity: submitButton.enabled ? (submitButton.down ? 0.85 : 1) : 0.6
                }
                contentItem: Item {
                    implicitHeight: 24
                    Text {
                        anchors.centerIn: parent
                        visible: !form.busy
                        text: "GET STARTED FREE"
                        font.bold: true
                        color: "black"
                    }
                    ProgressRing {
                        objectName: "busy_ring"
                        anchors.centerIn: parent
                        visible: form.busy
                        width: 20
                        height: 20
                        strokeWidth: 2
                        color: "black"
                    }
                }
                onClicked: form.validateAndSubmit(nameInput.text, emailInput.text, whatsappInput.text)
            }
        }
    }
}
