import QtQuick
import QtQuick.Controls

// A filled button in the primary colour (or the danger colour) with a white label.
Button {
    id: button

    property bool danger: false
    readonly property color fill: danger ? Theme.danger : Theme.primary

    implicitHeight: 40
    font.weight: Font.Bold
    font.letterSpacing: 1
    font.pixelSize: 13

    background: Rectangle {
        radius: 8
        color: !button.enabled ? Theme.divider : button.down ? Qt.darker(button.fill, 1.2)
             : button.hovered ? Qt.lighter(button.fill, 1.1) : button.fill
    }
    contentItem: Text {
        text: button.text
        font: button.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
