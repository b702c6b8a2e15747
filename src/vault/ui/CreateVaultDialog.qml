import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillvex.App

// "Create New Vault": a name that becomes the folder beside the current vault, the folder
// itself (typed or browsed) and the drive letter.
ModalCard {
    id: dialog

    readonly property var model: AppRoot.createVaultDialogModel("CreateVaultDialog", dialog)

    objectName: "createVaultDialog"
    icon: "create_new_folder"
    title: model.texts.title

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close(); }
    }

    LabeledField {
        objectName: "vaultNameField"
        Layout.fillWidth: true
        label: dialog.model.texts.nameLabel
        text: dialog.model.vaultName
        onEdited: (value) => dialog.model.vaultName = value
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        LabeledField {
            objectName: "vaultPathField"
            Layout.fillWidth: true
            label: dialog.model.texts.pathLabel
            text: dialog.model.vaultPath
            onEdited: (value) => dialog.model.vaultPath = value
        }
        ToolButton {
            objectName: "browseButton"
            Layout.alignment: Qt.AlignBottom
            onClicked: picker.open()
            contentItem: MaterialIcon {
                name: "folder_open"
                color: Theme.primary
                size: 22
            }
        }
    }

    VaultDialogDriveField {
        objectName: "createDrive"
        Layout.fillWidth: true
        label: dialog.model.texts.driveLabel
        letters: dialog.model.driveLetters
        letter: dialog.model.driveLetter
        onChosen: (value) => dialog.model.driveLetter = value
    }

    Text {
        objectName: "createMessage"
        Layout.fillWidth: true
        visible: text !== ""
        text: dialog.model.message
        color: Theme.danger
        wrapMode: Text.WordWrap
        font.pixelSize: 13
    }

    buttons: [
        TextAction {
            text: dialog.model.texts.cancelLabel
            onClicked: dialog.close()
        },
        AccentButton {
            objectName: "createButton"
            text: dialog.model.texts.createLabel
            onClicked: dialog.model.createAndSetup()
        }
    ]

    FolderDialog {
        id: picker
        onAccepted: dialog.model.chooseFolder(selectedFolder)
    }
}
