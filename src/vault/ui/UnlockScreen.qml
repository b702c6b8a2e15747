import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The unlock screen: the password on the left, the factors of the vault's level on the right,
// "UNLOCK VAULT" under both. Drawn from its UnlockScreenModel, made when the screen appears.
Item {
    id: screen

    property var vaultState
    readonly property var model: AppRoot.createUnlockScreenModel(screen)
    readonly property var texts: model.texts

    objectName: "unlockScreen"

    RecoveryPageLauncher {
        id: recoveryPage
    }

    Connections {
        target: screen.model
        function onRecoveryPageRequested() { recoveryPage.open(); }
    }

    // "Reset & Wipe Vault" asks first: the vault's password, or the word "wipe".
    ModalCard {
        id: resetCard

        objectName: "resetVaultDialog"
        icon: "delete_forever"
        iconColor: Theme.danger
        title: screen.texts.resetTitle
        visible: screen.model.resetAsked
        onClosed: {
            resetWord.text = "";
            screen.model.cancelReset();
        }

        Text {
            objectName: "resetExplanation"
            Layout.fillWidth: true
            text: screen.model.resetExplanation
            color: Theme.text
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: screen.texts.resetConfirmLabel
            color: Theme.textMuted
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        PasswordField {
            id: resetWord
            objectName: "resetConfirmField"
            Layout.fillWidth: true
            icon: "key"
            placeholderText: screen.texts.resetConfirmHint
            hidden: true
            eyeObjectName: "resetConfirmEye"
            errorText: screen.model.resetError
            enabled: !screen.model.resetBusy
            onToggleHidden: hidden = !hidden
            onAccepted: screen.model.confirmReset(text)
        }

        buttons: [
            TextAction {
                objectName: "resetCancelButton"
                text: screen.texts.resetCancel
                enabled: !screen.model.resetBusy
                onClicked: resetCard.close()
            },
            AccentButton {
                objectName: "resetConfirmButton"
                text: screen.texts.resetButton
                enabled: resetWord.text !== "" && !screen.model.resetBusy
                onClicked: screen.model.confirmReset(resetWord.text)
            }
        ]
    }

    // The face or voice dialog of a tile, while one is open, made with its model.
    Loader {
        id: factorDialog
        objectName: "factorDialogLoader"
        onLoaded: item.open()
    }

    Connections {
        target: screen.model
        function onDialogChanged() {
            if (screen.model.dialogView === "")
                factorDialog.source = "";
            else
                factorDialog.setSource(screen.model.dialogView + ".qml", { "model": screen.model.dialog });
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroll.availableWidth, 800)
            x: (scroll.availableWidth - width) / 2
            spacing: 20

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 20
                spacing: 32

                // Left column: the password.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 10

                    RowLayout {
                        spacing: 12
                        IconBadge {
                            icon: "lock"
                            diameter: 40
                            tint: Theme.danger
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
                        Layout.topMargin: 8
                        text: screen.texts.passwordLabel
                    }

                    PasswordField {
                        Layout.fillWidth: true
                        input.objectName: "unlockPasswordField"
                        eyeObjectName: "unlockPasswordEye"
                        icon: "key"
                        placeholderText: screen.texts.passwordHint
                        hidden: screen.model.obscured
                        onTextChanged: screen.model.setPassword(text)
                        onToggleHidden: screen.model.toggleObscured()
                        onAccepted: screen.model.unlock()
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        TextAction {
                            objectName: "recoveryModeButton"
                            text: screen.texts.recoveryMode
                            font.letterSpacing: 0
                            font.capitalization: Font.MixedCase
                            onClicked: screen.model.openRecovery()
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Button {
                            id: reset
                            objectName: "resetVaultButton"
                            flat: true
                            text: screen.texts.reset
                            font.weight: Font.Bold
                            font.pixelSize: 13
                            font.capitalization: Font.MixedCase
                            onClicked: screen.model.resetVault()
                            background: Rectangle {
                                radius: 8
                                color: reset.hovered ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.12)
                                                     : "transparent"
                            }
                            contentItem: Text {
                                text: reset.text
                                font: reset.font
                                color: Theme.danger
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }

                // Right column: the security profile, or a tile per biometric factor.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 10

                    SetupHeading {
                        objectName: "factorHeading"
                        text: screen.model.multiFactor ? screen.model.factorHeading
                                                       : screen.texts.profileLabel
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        visible: !screen.model.multiFactor
                        implicitHeight: single.implicitHeight + 28
                        radius: 10
                        color: Theme.surfaceRaised
                        border.color: Theme.divider

                        RowLayout {
                            id: single
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 12
                            MaterialIcon {
                                name: "lock"
                                size: 22
                                color: Theme.primary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: screen.texts.singleFactor
                                color: Theme.text
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                            }
                        }
                    }

                    Text {
                        Layout.fillWidth: true
                        visible: screen.model.multiFactor
                        text: screen.texts.factorIntro
                        color: Theme.textMuted
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }

                    // A positioner, not the layout, places the tiles: they are made anew
                    // whenever a flag changes.
                    Column {
                        Layout.fillWidth: true
                        // Known from the model, so the layout never waits for the tiles.
                        Layout.preferredHeight: Math.max(0, screen.model.factorTiles.length * 66 - 10)
                        visible: screen.model.multiFactor
                        spacing: 10

                        Repeater {
                            model: screen.model.factorTiles
                            UnlockFactorTile {
                                objectName: "factorTile_" + modelData.factor
                                width: parent.width
                                height: 56
                                factor: modelData
                                onToggled: checked => screen.model.setFactorChecked(modelData.factor, checked)
                            }
                        }
                    }
                }
            }

            AccentButton {
                objectName: "unlockVaultButton"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 20
                implicitHeight: 48
                text: screen.texts.unlock
                onClicked: screen.model.unlock()
            }
        }
    }
}
