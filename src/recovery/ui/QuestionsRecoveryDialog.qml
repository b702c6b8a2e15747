import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// Sets up recovery by security questions and e-mail code; opened with open() from the
// settings screen's recovery card, which hands over its dialog model so the card hears of the
// set-up's end. The form starts anew each time it opens.
ModalCard {
    id: dialog

    property var model

    objectName: "questionsRecoveryDialog"
    width: 700
    icon: "security"
    title: model.title

    onAboutToShow: model.reset()

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close(); }
    }

    Text {
        Layout.fillWidth: true
        text: dialog.model.explanation
        color: Theme.textMuted
        wrapMode: Text.WordWrap
        font.pixelSize: 13
    }

    LabeledField {
        objectName: "setupEmail"
        Layout.fillWidth: true
        label: dialog.model.emailLabel
        text: dialog.model.email
        field.inputMethodHints: Qt.ImhEmailCharactersOnly
        onEdited: (value) => dialog.model.email = value
    }

    Repeater {
        model: 3
        delegate: ColumnLayout {
            required property int index
            Layout.fillWidth: true
            spacing: 4

            Text {
                text: dialog.model.questionLabels[index]
                color: Theme.textMuted
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 0.5
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ComboBox {
                    objectName: "setupQuestion" + (index + 1)
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    font.pixelSize: 13
                    model: dialog.model.questionCatalogue
                    currentIndex: dialog.model.questionIndexes[index]
                    onActivated: (chosen) => dialog.model.chooseQuestion(index, chosen)
                }
                TextField {
                    objectName: "setupAnswer" + (index + 1)
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    selectByMouse: true
                    placeholderText: dialog.model.answerLabels[index]
                    text: dialog.model.answers[index]
                    onTextEdited: dialog.model.setAnswer(index, text)
                }
            }
        }
    }

    buttons: [
        TextAction {
            text: dialog.model.cancelLabel
            onClicked: dialog.close()
        },
        AccentButton {
            objectName: "setupSaveButton"
            text: dialog.model.saveLabel
            onClicked: dialog.model.saveSetup()
        }
    ]
}
