import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quellvar

// The one-time sign-up: name, e-mail and WhatsApp number. The page behind
// the card is the window's seeded background.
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

    // The card's shadow: blur radius 25 as Material toolkits mean it, a
    // Gaussian of standard deviation 25 * 0.57735 + 0.5 = 14.9 px. Qt's blur
    // takes a kernel radius whose deviation is (radius + 1) / 3.3333: 49. It
    // blurs the card's outline, not the card, so typing and focus changes
    // on the card do not blur it again.
    Rectangle {
        id: cardShape
        objectName: "card_shape"
        anchors.fill: card
        radius: card.radius
        // The card's own colour: where the card's rounded edge is partly
        // transparent, only the card's colour may show through.
        color: card.color
        visible: false
    }
    DropShadow {
        objectName: "card_shadow"
        anchors.fill: card
        source: cardShape
        radius: 49
        samples: 99
        color: pal.shadow
        transparentBorder: true
        cached: true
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
                id: errorText
                objectName: "error_text"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                // Its slot is there while it is empty, two lines high (the
                // longest of the form's own messages), so a message moves
                // nothing.
                Layout.minimumHeight: twoLines.implicitHeight
                text: form.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: pal.errorRed
                font.pixelSize: 12
                font.weight: Font.Medium
                Text {
                    id: twoLines
                    visible: false
                    text: "X\nX"
                    font: errorText.font
                }
            }
            Item { Layout.preferredHeight: 5 }

            ElevatedButton {
                id: submitButton
                objectName: "submit_btn"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 340
                Layout.preferredHeight: 48
                enabled: !form.busy
                fillColor: pal.accent
                disabledOpacity: 0.6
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
