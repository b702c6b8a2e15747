import QtQuick
import QtQuick.Controls

// One of the two tabs of the recovery screens: tinted with a bold white label when active.
Button {
    id: tab

    property bool active: false

    flat: true
    implicitHeight: 36
    font.pixelSize: 13
    font.weight: active ? Font.Bold : Font.Normal
    font.capitalization: Font.MixedCase

    background: Rectangle {
        radius: 8
        color: tab.active ? Theme.primary : tab.hovered ? Theme.hover : "transparent"
        border.color: tab.active ? Theme.primary : Theme.divider
    }
    contentItem: Text {
        text: tab.text
        font: tab.font
        color: tab.active ? "white" : Theme.textMuted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
