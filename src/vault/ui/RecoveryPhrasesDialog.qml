import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The backup phrases of a vault just created, shown once; "OK" closes the dialog and the
// phrases are forgotten. The lines can be selected and copied.
ModalCard {
    id: dialog

    property var model

    objectName: "recoveryPhrasesDialog"
    width: 600
    icon: "key"
    title: model.title
    visible: model.shown

    Text {
        Layout.fillWidth: true
        text: dialog.model.intro
        color: Theme.text
        wrapMode: Text.WordWrap
        font.pixelSize: 14
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: phrases.implicitHeight + 24
        radius: 8
        color: Theme.surfaceRaised
        border.color: Theme.divider

        TextEdit {
            id: phrases
            objectName: "recoveryPhrasesText"
            anchors.fill: parent
            anchors.margins: 12
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: dialog.model.lines.join("\n\n")
            color: Theme.text
            selectionColor: Theme.primary
            font.family: "monospace"
            font.pixelSize: 13
        }
    }

    buttons: [
        AccentButton {
            objectName: "recoveryPhrasesOk"
            text: dialog.model.okLabel
            onClicked: dialog.model.dismiss()
        }
    ]
}
