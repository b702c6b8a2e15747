import QtQuick
import QtQuick.Controls

// A flat text button in the primary colour, for secondary actions of dialogs.
Button {
    id: button

    flat: true
    implicitHeight: 40
    font.weight: Font.Bold
    font.letterSpacing: 1
    font.pixelSize: 13

    background: Rectangle {
        radius: 8
        color: button.hovered ? Theme.primarySoft : "transparent"
    }
    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
