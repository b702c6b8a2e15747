import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillvex.App

// The questions tab of a recovery screen: the address, the e-mailed code, then the answers.
ColumnLayout {
    id: steps

    property var screen
    readonly property var model: screen.questions

    spacing: 14

    // Step 1: vault folder and recovery address.
    ColumnLayout {
        visible: steps.model.step === 1
        Layout.fillWidth: true
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            LabeledField {
                objectName: "questionsVaultPath"
                Layout.fillWidth: true
                label: steps.model.vaultPathLabel
                text: steps.model.vaultPath
                onEdited: (value) => steps.model.vaultPath = value
            }
            ToolButton {
                objectName: "questionsBrowseButton"
                Layout.alignment: Qt.AlignBottom
                onClicked: folderPicker.open()
                contentItem: MaterialIcon {
                    name: "folder_open"
                    color: Theme.primary
                    size: 22
                }
            }
        }
        LabeledField {
            objectName: "questionsEmail"
            Layout.fillWidth: true
            label: steps.model.emailLabel
            text: steps.model.email
            field.inputMethodHints: Qt.ImhEmailCharactersOnly
            onEdited: (value) => steps.model.email = value
        }
        RecoverySubmitButton {
            objectName: "sendCodeButton"
            text: steps.model.sendCodeLabel
            working: steps.model.busy
            enabled: !steps.model.busy
            onClicked: steps.model.sendVerificationCode()
        }
    }

    // Step 2: the e-mailed code.
    ColumnLayout {
        visible: steps.model.step === 2
        Layout.fillWidth: true
        spacing: 14

        LabeledField {
            objectName: "questionsCode"
            Layout.fillWidth: true
            label: steps.model.codeLabel
            text: steps.model.code
            field.inputMethodHints: Qt.ImhDigitsOnly
            field.font.letterSpacing: 8
            field.font.pixelSize: 20
            field.horizontalAlignment: TextInput.AlignHCenter
            onEdited: (value) => steps.model.code = value
        }
        RecoverySubmitButton {
            objectName: "verifyCodeButton"
            text: steps.model.verifyCodeLabel
            onClicked: steps.model.verifyCode()
        }
    }

    // Step 3: the three answers.
    ColumnLayout {
        visible: steps.model.step === 3
        Layout.fillWidth: true
        spacing: 10

        Repeater {
            model: 3
            delegate: ColumnLayout {
                required property int index
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: steps.model.questionLabels[index]
                    color: Theme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                LabeledField {
                    objectName: "questionsAnswer" + (index + 1)
                    Layout.fillWidth: true
                    placeholderText: steps.model.answerLabels[index]
                    text: steps.model.answers[index]
                    onEdited: (value) => steps.model.setAnswer(index, value)
                }
            }
        }
        RecoverySubmitButton {
            objectName: "recoverAnswersButton"
            Layout.topMargin: 4
            text: steps.model.recoverLabel
            working: steps.screen.loading || steps.model.recovering
            enabled: steps.screen.recoverAnswersEnabled
            onClicked: steps.screen.recoverWithAnswers()
        }
    }

    FolderDialog {
        id: folderPicker
        onAccepted: steps.screen.chooseVaultFolder(selectedFolder)
    }
}
