import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// A full-width submit button of the recovery screens that shows a small progress indicator
// instead of its label while its work runs.
AccentButton {
    id: button

    property bool working: false

    Layout.fillWidth: true
    implicitHeight: 46

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.working
            text: button.text
            font: button.font
            color: "white"
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: button.working
            running: button.working
        }
    }
}
