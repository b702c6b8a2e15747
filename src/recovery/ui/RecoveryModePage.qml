import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The full recovery page pushed by the unlock and setup screens. It closes itself once the
// vault is unlocked, revealing the main screen below, or through its back arrow.
Rectangle {
    id: page

    signal closeRequested()

    readonly property var model: AppRoot.createRecoveryScreenModel(page, true)

    objectName: "recoveryModePage"
    color: Theme.background

    Connections {
        target: page.model
        function onCloseRequested() { page.closeRequested(); }
    }

    // Nothing below the page takes clicks while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8
                ToolButton {
                    objectName: "recoveryBackButton"
                    onClicked: page.model.goBack()
                    contentItem: MaterialIcon {
                        name: "arrow_back"
                        size: 22
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: page.model.barTitle
                    color: Theme.text
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: panel.implicitHeight + 64
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            RecoveryPanel {
                id: panel
                width: Math.min(650, flick.width - 48)
                x: (flick.width - width) / 2
                y: 32
                model: page.model
            }
        }
    }
}
