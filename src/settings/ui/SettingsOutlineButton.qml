import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// A button drawn as an outline in a tone colour (the danger colour for actions that end or
// remove something), with an optional leading icon.
Button {
    id: button

    property color tone: Theme.danger
    property string symbol

    implicitHeight: 40
    leftPadding: 16
    rightPadding: 16
    font.weight: Font.Bold
    font.letterSpacing: 1
    font.pixelSize: 13

    background: Rectangle {
        radius: 8
        color: button.hovered ? Qt.rgba(button.tone.r, button.tone.g, button.tone.b, 0.1) : "transparent"
        border.width: 1.5
        border.color: button.enabled ? button.tone : Theme.divider
    }
    contentItem: RowLayout {
        spacing: 8
        MaterialIcon {
            visible: button.symbol !== ""
            name: button.symbol
            size: 18
            color: button.tone
        }
        Text {
            Layout.fillWidth: true
            text: button.text
            font: button.font
            color: button.enabled ? button.tone : Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
