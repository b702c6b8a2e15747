import QtQuick
import QtQuick.Layouts
import Quillvex.App

// Stands in for a dialog this build does not contain yet.
ModalCard {
    id: dialog

    property string screenName
    readonly property var texts: AppRoot.screens.placeholder(screenName)

    objectName: "placeholderDialog:" + screenName
    icon: texts.icon
    title: texts.title

    Text {
        Layout.fillWidth: true
        text: dialog.texts.line
        color: Theme.textMuted
        wrapMode: Text.WordWrap
        font.pixelSize: 14
    }

    buttons: [
        TextAction {
            text: dialog.texts.closeLabel
            onClicked: dialog.close()
        }
    ]
}
