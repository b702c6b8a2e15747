import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The dialog for a missing file-system driver; modal, and a click outside does not close it.
ModalCard {
    id: dialog

    property var model

    objectName: "driverDialog"
    icon: "warning"
    iconColor: Theme.warning
    title: model.title
    visible: model.open
    onClosed: model.close()

    Text {
        Layout.fillWidth: true
        text: dialog.model.requirement
        color: Theme.text
        wrapMode: Text.WordWrap
        font.pixelSize: 14
    }
    Text {
        Layout.fillWidth: true
        text: dialog.model.consequence
        color: Theme.text
        wrapMode: Text.WordWrap
        font.pixelSize: 14
    }

    buttons: [
        TextAction {
            text: dialog.model.closeLabel
            onClicked: dialog.model.close()
        },
        AccentButton {
            text: dialog.model.downloadLabel
            onClicked: dialog.model.download()
        }
    ]

    Connections {
        target: dialog.model
        // A browser that does not open changes nothing; the dialog stays.
        function onOpenUrlRequested(address) { Qt.openUrlExternally(address); }
    }
}
