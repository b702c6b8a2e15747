import QtQuick
import QtQuick.Layouts
import Quillvex.App

// One entry of the sidebar's navigation; the active view's entry is highlighted.
Rectangle {
    id: entry

    property string label
    property string icon
    property bool selected: false
    signal clicked

    implicitHeight: 40
    radius: 8
    color: selected ? Theme.primarySoft : (area.containsMouse ? Theme.hover : "transparent")

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        spacing: 12
        MaterialIcon {
            name: entry.icon
            size: 20
            color: entry.selected ? Theme.primary : Theme.textMuted
        }
        Text {
            Layout.fillWidth: true
            text: entry.label
            color: entry.selected ? Theme.primary : Theme.text
            font.pixelSize: 14
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.clicked()
    }
}
