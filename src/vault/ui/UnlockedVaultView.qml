import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The unlocked vault: header with "LOCK", the mount box with "EXPLORE", the device status or
// the backup phrases of a vault just created, and the shield panel at the right. Texts and
// decisions come from UnlockedVaultModel.
Item {
    id: view

    property var vaultState: ({})
    property QtObject model: AppRoot.createUnlockedVaultModel(view)

    Binding {
        target: view.model
        property: "backupPhrases"
        value: view.vaultState.backupMnemonics || []
    }
    Binding {
        target: view.model
        property: "deviceTrusted"
        value: view.vaultState.isTrusted === true
    }
    // A lock that stopped on files it could not save leaves the vault unlocked under an error.
    Binding {
        target: view.model
        property: "lockRefused"
        value: view.vaultState.kind === "VaultError" && view.vaultState.fallback === "Unlocked"
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: columns.implicitHeight + 40
        clip: true

        RowLayout {
            id: columns
            width: Math.min(scroll.availableWidth, Theme.contentMaxWidth) - 40
            x: 20
            y: 20
            spacing: 16

            ColumnLayout {
                Layout.preferredWidth: Math.round((columns.width - columns.spacing) * 0.53)
                Layout.maximumWidth: Layout.preferredWidth
                Layout.alignment: Qt.AlignTop
                spacing: 16

                // Header.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    IconBadge {
                        icon: "lock_open"
                        diameter: 40
                        tint: Theme.primarySoft
                        iconColor: Theme.success
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: view.model.texts.title
                            color: Theme.text
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: view.model.texts.subtitle
                            color: Theme.success
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    AccentButton {
                        objectName: "lockVaultButton"
                        text: view.model.texts.lock
                        danger: true
                        leftPadding: 14
                        rightPadding: 14
                        contentItem: Row {
                            spacing: 6
                            MaterialIcon { name: "lock"; color: "white"; size: 16; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: view.model.texts.lock
                                color: "white"
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                font.letterSpacing: 1
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        onClicked: view.model.lock()
                    }
                    AccentButton {
                        objectName: "lockAnywayButton"
                        visible: view.model.lockRefused
                        text: view.model.texts.lockAnyway
                        danger: true
                        leftPadding: 14
                        rightPadding: 14
                        onClicked: view.model.lockAnyway()
                    }
                }

                // Mount box.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: mountColumn.implicitHeight + 28
                    radius: Theme.radius
                    color: Theme.primarySoft
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5)

                    ColumnLayout {
                        id: mountColumn
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 10

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Rectangle {
                                width: 10
                                height: 10
                                radius: 5
                                color: Theme.success
                            }
                            Text {
                                objectName: "mountedOnText"
                                Layout.fillWidth: true
                                text: view.model.mountedOn
                                color: Theme.text
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            AccentButton {
                                objectName: "exploreButton"
                                text: view.model.texts.explore
                                enabled: view.model.exploreUrl.toString() !== ""
                                leftPadding: 14
                                rightPadding: 14
                                contentItem: Row {
                                    spacing: 6
                                    MaterialIcon { name: "folder_open"; color: "white"; size: 16; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        text: view.model.texts.explore
                                        color: "white"
                                        font.pixelSize: 13
                                        font.weight: Font.Bold
                                        font.letterSpacing: 1
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                onClicked: view.model.explore()
                            }
                        }
                        Text {
                            objectName: "storageLine"
                            Layout.fillWidth: true
                            text: view.model.storageLine
                            color: Theme.text
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                        // For another WebDAV client: the address with its login, on request.
                        TextAction {
                            objectName: "copyAddressButton"
                            text: view.model.texts.copyAddress
                            font.capitalization: Font.MixedCase
                            onClicked: view.model.copyServerAddress()
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            MaterialIcon {
                                Layout.alignment: Qt.AlignTop
                                name: "info"
                                size: 16
                                color: Theme.textMuted
                            }
                            Text {
                                Layout.fillWidth: true
                                text: view.model.texts.capacityNote
                                color: Theme.textMuted
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                // Device status, while no backup phrases are to be recorded.
                ColumnLayout {
                    objectName: "deviceStatusBox"
                    Layout.fillWidth: true
                    visible: !view.model.showsBackupPhrases
                    spacing: 8

                    Text {
                        text: view.model.texts.deviceCaption
                        color: Theme.textMuted
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        font.letterSpacing: 1.2
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        UnlockedVaultStatusCell {
                            label: view.model.texts.deviceStatusLabel
                            value: view.model.deviceStatus
                            valueObjectName: "deviceStatusValue"
                            icon: view.model.deviceTrusted ? "verified_user" : "gpp_maybe"
                            iconColor: view.model.deviceTrusted ? Theme.success : Theme.warning
                        }
                        UnlockedVaultStatusCell {
                            label: view.model.texts.tpmLabel
                            value: view.model.texts.tpmValue
                            icon: "memory"
                            iconColor: Theme.success
                        }
                    }
                }

                // Backup phrases of a vault just created.
                Rectangle {
                    objectName: "backupPhrasesBox"
                    Layout.fillWidth: true
                    visible: view.model.showsBackupPhrases
                    implicitHeight: phraseColumn.implicitHeight + 28
                    radius: Theme.radius
                    color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, Theme.dark ? 0.12 : 0.14)
                    border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.6)

                    ColumnLayout {
                        id: phraseColumn
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 10

                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: view.model.texts.phrasesCaption
                                color: Theme.dark ? Theme.warning : "#8A5A00"
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                font.letterSpacing: 1.2
                                wrapMode: Text.Wrap
                            }
                            TextAction {
                                objectName: "copyAllButton"
                                text: view.model.texts.copyAll
                                font.capitalization: Font.MixedCase
                                onClicked: AppRoot.copyText(view.model.copyAllText)
                            }
                        }
                        Repeater {
                            model: view.model.backupPhrases
                            delegate: RowLayout {
                                required property int index
                                required property string modelData
                                Layout.fillWidth: true
                                spacing: 10
                                IconBadge {
                                    diameter: 22
                                    tint: Theme.primary
                                    Text {
                                        anchors.centerIn: parent
                                        text: index + 1
                                        color: "white"
                                        font.pixelSize: 11
                                        font.weight: Font.Bold
                                    }
                                }
                                // Every word in sight, wrapped between words at any width;
                                // selectable, so a phrase can also be copied alone.
                                TextEdit {
                                    id: phrase
                                    objectName: "backupPhrase"
                                    Layout.fillWidth: true
                                    text: modelData
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.WordWrap
                                    color: Theme.text
                                    font.pixelSize: 13
                                    font.family: "monospace"
                                }
                            }
                        }
                    }
                }
            }

            ShieldPanel {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
        }
    }
}
