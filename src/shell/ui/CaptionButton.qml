import QtQuick

// One caption button of the title bar; the close button turns red under the pointer.
Rectangle {
    id: button

    property string icon
    property bool closeStyle: false
    signal clicked

    implicitWidth: 46
    implicitHeight: 40
    color: area.containsMouse ? (closeStyle ? "#E81123" : Theme.hover) : "transparent"

    MaterialIcon {
        anchors.centerIn: parent
        name: button.icon
        size: 16
        color: area.containsMouse && button.closeStyle ? "white" : Theme.text
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
