import QtQuick
import QtQuick.Layouts
import Quillvex.App

// One cell of the device status: a small icon, a grey label and the value.
Rectangle {
    id: cell

    property string label
    property string value
    property string valueObjectName
    property string icon
    property color iconColor: Theme.success

    Layout.fillWidth: true
    implicitHeight: 64
    radius: Theme.radius
    color: Theme.surface
    border.color: Theme.divider

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        MaterialIcon {
            name: cell.icon
            color: cell.iconColor
            size: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: cell.label
                color: Theme.textMuted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
            Text {
                objectName: cell.valueObjectName
                Layout.fillWidth: true
                text: cell.value
                color: Theme.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
    }
}
