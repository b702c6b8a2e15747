import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// "Add FTP Drive": open the vault in an FTP directory or create one there. Stays open on a
// failure with the message under the fields.
ModalCard {
    id: dialog

    readonly property var model: AppRoot.createVaultDialogModel("FtpVaultDialog", dialog)

    objectName: "ftpVaultDialog"
    width: 580
    padding: 20
    icon: "dns"
    title: model.texts.title

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close(); }
    }

    component Caption: Text {
        color: Theme.primary
        font.pixelSize: 11
        font.weight: Font.Bold
        font.letterSpacing: 1.2
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        RecoveryTabButton {
            objectName: "ftpOpenMode"
            Layout.fillWidth: true
            text: dialog.model.texts.openModeLabel
            active: !dialog.model.createMode
            onClicked: dialog.model.selectOpenMode()
        }
        RecoveryTabButton {
            objectName: "ftpCreateMode"
            Layout.fillWidth: true
            text: dialog.model.texts.createModeLabel
            active: dialog.model.createMode
            onClicked: dialog.model.selectCreateMode()
        }
    }

    Caption { text: dialog.model.texts.connectionCaption }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 6
        LabeledField {
            objectName: "ftpHost"
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            label: dialog.model.texts.hostLabel
            text: dialog.model.host
            onEdited: (value) => dialog.model.host = value
        }
        LabeledField {
            objectName: "ftpPort"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: dialog.model.texts.portLabel
            text: dialog.model.port
            field.inputMethodHints: Qt.ImhDigitsOnly
            onEdited: (value) => dialog.model.port = value
        }
        LabeledField {
            objectName: "ftpUsername"
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            label: dialog.model.texts.usernameLabel
            text: dialog.model.username
            onEdited: (value) => dialog.model.username = value
        }
        LabeledField {
            objectName: "ftpPassword"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: dialog.model.texts.passwordLabel
            text: dialog.model.password
            echoMode: TextInput.Password
            onEdited: (value) => dialog.model.password = value
        }
        LabeledField {
            objectName: "ftpRemotePath"
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            label: dialog.model.texts.remotePathLabel
            text: dialog.model.remotePath
            onEdited: (value) => dialog.model.remotePath = value
        }
        VaultDialogDriveField {
            objectName: "ftpDrive"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: dialog.model.texts.driveLabel
            letters: dialog.model.driveLetters
            letter: dialog.model.driveLetter
            onChosen: (value) => dialog.model.driveLetter = value
        }
    }

    Caption { text: dialog.model.texts.vaultKeyCaption }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        LabeledField {
            objectName: "ftpVaultPassword"
            Layout.fillWidth: true
            label: dialog.model.texts.vaultPasswordLabel
            text: dialog.model.vaultPassword
            echoMode: TextInput.Password
            onEdited: (value) => dialog.model.vaultPassword = value
        }
        ColumnLayout {
            visible: dialog.model.createMode
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: dialog.model.texts.levelLabel
                color: Theme.textMuted
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 0.5
            }
            ComboBox {
                objectName: "ftpLevel"
                Layout.fillWidth: true
                model: dialog.model.levelNames
                currentIndex: dialog.model.level - 1
                onActivated: (index) => dialog.model.level = index + 1
            }
        }
    }

    Text {
        objectName: "ftpMessage"
        Layout.fillWidth: true
        visible: text !== ""
        text: dialog.model.message
        color: dialog.model.messageIsError ? Theme.danger : Theme.success
        wrapMode: Text.WordWrap
        font.pixelSize: 13
    }

    buttons: [
        TextAction {
            objectName: "ftpTestButton"
            text: dialog.model.testLabel
            enabled: !dialog.model.testing
            onClicked: dialog.model.testConnection()
        },
        TextAction {
            text: dialog.model.texts.cancelLabel
            onClicked: dialog.close()
        },
        AccentButton {
            objectName: "ftpMainButton"
            text: dialog.model.mainLabel
            enabled: !dialog.model.busy
            onClicked: dialog.model.submit()
        }
    ]
}
