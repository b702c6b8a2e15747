import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts

// The layout the face and voice dialogs share, drawn from a FactorDialogModel: title with a
// close icon, the round picture area, status and error, then the buttons or a spinner. Modal;
// a click outside does not close it. Opening starts the model; the model says when to close.
Popup {
    id: dialog

    property var model
    // The face dialog shows the chosen photo in the circle; the voice dialog only its icon.
    property bool showsPicture: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: model ? model.dialogWidth(parent ? parent.width : 960) : 450
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.color: Theme.divider
    }

    onOpened: if (model) model.start()

    Connections {
        target: dialog.model
        function onFilePickerRequested() { picker.open(); }
        function onCloseRequested() { dialog.close(); }
    }

    FileDialog {
        id: picker
        objectName: "factorFilePicker"
        fileMode: FileDialog.OpenFile
        nameFilters: dialog.model ? dialog.model.fileNameFilters : []
        onAccepted: dialog.model.fileChosen(selectedFile)
        onRejected: dialog.model.fileSelectionCancelled()
    }

    contentItem: ColumnLayout {
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "factorDialogTitle"
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.title : ""
                color: Theme.text
                font.pixelSize: 17
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                elide: Text.ElideRight
            }

            ToolButton {
                objectName: "factorDialogClose"
                enabled: dialog.model && dialog.model.closeEnabled
                onClicked: dialog.model.close()
                contentItem: MaterialIcon {
                    name: "close"
                    color: parent.enabled ? Theme.text : Theme.divider
                }
            }
        }

        Item {
            id: circle

            readonly property color tint: dialog.model && dialog.model.iconShowsError ? Theme.danger
                                                                                       : Theme.primary
            readonly property bool pictureShown: dialog.showsPicture && dialog.model
                                                 && dialog.model.hasSelectedFile

            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 150
            implicitHeight: 150

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(circle.tint.r, circle.tint.g, circle.tint.b, 0.1)
            }

            Image {
                id: picture
                objectName: "factorPicture"
                anchors.fill: parent
                visible: circle.pictureShown
                source: circle.pictureShown ? dialog.model.selectedFile : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize: Qt.size(300, 300)
            }

            // Covers the picture's corners with the dialog's colour, so the photo reads as round.
            Canvas {
                readonly property color fill: Theme.surface
                anchors.fill: parent
                visible: picture.visible
                onFillChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.fillStyle = fill;
                    ctx.beginPath();
                    ctx.rect(0, 0, width, height);
                    ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI, true);
                    ctx.fill();
                }
            }

            MaterialIcon {
                anchors.centerIn: parent
                visible: !circle.pictureShown
                name: dialog.model ? dialog.model.iconName : ""
                size: 64
                color: circle.tint
            }

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: circle.tint
            }
        }

        Text {
            objectName: "factorDialogStatus"
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.statusText : ""
            color: Theme.text
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "factorDialogError"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.hasError
            text: dialog.model ? dialog.model.errorText : ""
            color: Theme.danger
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            visible: dialog.model && !dialog.model.busy
            spacing: 8

            TextAction {
                objectName: "factorDialogCancel"
                text: dialog.model ? dialog.model.cancelButtonText : ""
                onClicked: dialog.model.close()
            }
            AccentButton {
                objectName: "factorDialogPrimary"
                text: dialog.model ? dialog.model.primaryButtonText : ""
                onClicked: dialog.model.chooseFile()
            }
        }

        BusyIndicator {
            objectName: "factorDialogBusy"
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.model && dialog.model.busy
            running: visible
            Material.accent: Theme.primary
        }
    }
}
