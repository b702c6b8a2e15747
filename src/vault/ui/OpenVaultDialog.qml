import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillvex.App

// "Open Existing Vault": the folder picker comes first; cancelling it ends everything, a
// chosen folder opens the dialog with it and the drive letter.
Item {
    id: root

    signal closed()

    readonly property var model: AppRoot.createVaultDialogModel("OpenVaultDialog", root)

    function open() { picker.open(); }

    FolderDialog {
        id: picker
        objectName: "openFolderPicker"
        onAccepted: {
            root.model.chooseFolder(selectedFolder);
            card.open();
        }
        onRejected: root.closed()
    }

    ModalCard {
        id: card

        objectName: "openVaultDialog"
        icon: "folder_open"
        title: root.model.texts.title
        onClosed: root.closed()

        Connections {
            target: root.model
            function onCloseRequested() { card.close(); }
        }

        Text {
            text: root.model.texts.selectedFolderLabel
            color: Theme.textMuted
            font.pixelSize: 12
            font.weight: Font.Bold
        }
        Text {
            objectName: "openFolderPath"
            Layout.fillWidth: true
            text: root.model.folder
            color: Theme.text
            font.pixelSize: 14
            wrapMode: Text.WrapAnywhere
        }
        VaultDialogDriveField {
            objectName: "openDrive"
            Layout.fillWidth: true
            label: root.model.texts.driveLabel
            letters: root.model.driveLetters
            letter: root.model.driveLetter
            onChosen: (value) => root.model.driveLetter = value
        }
        Text {
            objectName: "openMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.model.message
            color: Theme.danger
            wrapMode: Text.WordWrap
            font.pixelSize: 13
        }

        buttons: [
            TextAction {
                text: root.model.texts.cancelLabel
                onClicked: card.close()
            },
            AccentButton {
                objectName: "openButton"
                text: root.model.texts.openLabel
                onClicked: root.model.openVault()
            }
        ]
    }
}
