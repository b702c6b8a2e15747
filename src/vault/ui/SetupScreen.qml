import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The vault setup screen: the security level on the left, the password on the right. Drawn
// from its SetupScreenModel, made fresh each time the screen is shown.
Item {
    id: screen

    property var vaultState
    readonly property var model: AppRoot.createSetupScreenModel(screen)
    readonly property var texts: model.texts

    objectName: "setupScreen"

    RecoveryPageLauncher {
        id: recoveryPage
    }

    Connections {
        target: screen.model
        function onRecoveryPageRequested() { recoveryPage.open(); }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        RowLayout {
            width: scroll.availableWidth
            spacing: 32

            // Left column: the level.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 24
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                spacing: 10

                RowLayout {
                    spacing: 12
                    IconBadge {
                        icon: "shield"
                        diameter: 40
                    }
                    Text {
                        Layout.fillWidth: true
                        text: screen.texts.title
                        color: Theme.text
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: screen.texts.intro
                    color: Theme.textMuted
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }

                SetupHeading {
                    Layout.topMargin: 6
                    text: screen.texts.levelHeading
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 1
                    rowSpacing: 6
                    columnSpacing: 8

                    Repeater {
                        model: screen.model.levelCards
                        LevelCard {
                            objectName: "levelCard" + modelData.level
                            Layout.fillWidth: true
                            level: modelData
                            duration: screen.texts.cardAnimationMs
                            onChosen: screen.model.selectLevel(modelData.level)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: info.implicitHeight + 20
                    radius: 8
                    color: Theme.primarySoft

                    RowLayout {
                        id: info
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8
                        MaterialIcon {
                            Layout.alignment: Qt.AlignTop
                            name: "info"
                            size: 18
                            color: Theme.primary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: screen.texts.info
                            color: Theme.text
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                // What the extra factors of the chosen level do, and do not, protect.
                Text {
                    objectName: "factorNote"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: screen.model.factorNote
                    color: Theme.textMuted
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }

            // Right column: the password.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Layout.rightMargin: 24
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                spacing: 8

                SetupHeading {
                    text: screen.texts.passwordHeading
                }

                PasswordField {
                    id: password
                    Layout.fillWidth: true
                    input.objectName: "setupPasswordField"
                    eyeObjectName: "setupPasswordEye"
                    icon: "lock"
                    placeholderText: screen.texts.passwordHint
                    hidden: screen.model.passwordHidden
                    errorText: screen.model.passwordError
                    onTextChanged: screen.model.setPassword(text)
                    onToggleHidden: screen.model.togglePasswordHidden()
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        color: Theme.divider

                        Rectangle {
                            objectName: "strengthBar"
                            width: parent.width * screen.model.strengthScore
                            height: parent.height
                            radius: 3
                            color: screen.model.strengthColor
                            Behavior on width { NumberAnimation { duration: 200 } }
                        }
                    }

                    Text {
                        objectName: "strengthLabel"
                        text: screen.model.strengthLabel
                        color: screen.model.strengthColor
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }

                SetupHeading {
                    Layout.topMargin: 8
                    text: screen.texts.confirmHeading
                }

                PasswordField {
                    id: confirmation
                    Layout.fillWidth: true
                    input.objectName: "setupConfirmField"
                    eyeObjectName: "setupConfirmEye"
                    icon: "lock"
                    placeholderText: screen.texts.confirmHint
                    hidden: screen.model.confirmationHidden
                    errorText: screen.model.confirmationError
                    onTextChanged: screen.model.setConfirmation(text)
                    onToggleHidden: screen.model.toggleConfirmationHidden()
                    onAccepted: screen.model.generate()
                }

                AccentButton {
                    objectName: "createVaultButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: 46
                    text: screen.texts.generate
                    onClicked: screen.model.generate()
                }

                TextAction {
                    objectName: "setupRecoveryLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.texts.recoveryLink
                    font.letterSpacing: 0
                    font.capitalization: Font.MixedCase
                    font.weight: Font.Medium
                    onClicked: screen.model.openRecovery()
                }
            }
        }
    }
}
