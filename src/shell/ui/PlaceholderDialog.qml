import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// Stands in for a dialog this build does not contain yet.
Dialog {
    id: dialog

    property string screenName
    readonly property var texts: AppRoot.screens.placeholder(screenName)

    objectName: "placeholderDialog:" + screenName
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    title: texts.title

    contentItem: RowLayout {
        spacing: 16
        IconBadge {
            icon: dialog.texts.icon
            width: 44
            tint: Theme.primarySoft
            iconColor: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            text: dialog.texts.line
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
    }

    footer: DialogButtonBox {
        Button {
            text: dialog.texts.closeLabel
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.close()
        }
    }
}
