import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// One mnemonic field of a recovery screen with its paste control: a "Paste" text button
// beside the label on the page, a paste symbol inside the field in the main window.
ColumnLayout {
    id: input

    property var model
    property int slot: 0
    readonly property bool onPage: model.isPage

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: input.model.mnemonicLabels[input.slot]
            color: Theme.textMuted
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 0.5
        }
        TextAction {
            objectName: "pasteButton" + (input.slot + 1)
            visible: input.onPage
            implicitHeight: 28
            text: input.model.pasteLabel
            enabled: input.model.pasteEnabled
            opacity: enabled ? 1 : 0.4
            onClicked: input.model.paste(input.slot)
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: area.font.pixelSize * 1.45 * input.model.mnemonicLines + 24
        radius: 8
        color: Theme.surfaceRaised
        border.color: area.activeFocus ? Theme.primary : Theme.divider

        TextArea {
            id: area
            objectName: "mnemonicField" + (input.slot + 1)
            anchors.fill: parent
            anchors.rightMargin: input.onPage ? 0 : 36
            topPadding: 10
            bottomPadding: 10
            leftPadding: 12
            rightPadding: 12
            background: null
            wrapMode: TextEdit.Wrap
            font.pixelSize: 14
            color: Theme.text
            placeholderText: input.model.mnemonicHints[input.slot]
            placeholderTextColor: Theme.textMuted
            enabled: input.model.mnemonicFieldsEnabled
            text: input.model.mnemonics[input.slot]
            onTextChanged: if (text !== input.model.mnemonics[input.slot]) input.model.setMnemonic(input.slot, text)
        }

        ToolButton {
            objectName: "pasteIcon" + (input.slot + 1)
            visible: !input.onPage
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            width: 32
            height: 32
            enabled: input.model.pasteEnabled
            onClicked: input.model.paste(input.slot)
            contentItem: MaterialIcon {
                name: "content_paste"
                color: Theme.primary
                size: 18
            }
        }
    }
}
