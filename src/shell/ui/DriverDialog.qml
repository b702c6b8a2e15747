import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The dialog for a missing file-system driver; modal, and a click outside does not close it.
Dialog {
    id: dialog

    property var model

    objectName: "driverDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: model.open
    onClosed: model.close()

    header: RowLayout {
        spacing: 12
        MaterialIcon {
            Layout.leftMargin: 24
            Layout.topMargin: 24
            name: "warning"
            color: Theme.warning
            size: 28
        }
        Label {
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: dialog.model.title
            font.pixelSize: 20
            font.weight: Font.Bold
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: dialog.model.requirement
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
        Label {
            Layout.fillWidth: true
            text: dialog.model.consequence
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
    }

    footer: DialogButtonBox {
        Button {
            text: dialog.model.closeLabel
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.model.close()
        }
        Button {
            text: dialog.model.downloadLabel
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.model.download()
        }
    }

    Connections {
        target: dialog.model
        // A browser that does not open changes nothing; the dialog stays.
        function onOpenUrlRequested(address) { Qt.openUrlExternally(address); }
    }
}
