import QtQuick
import QtQuick.Layouts
import Quillvex.App

// A card of the settings screen: a surface with a heading in small capitals and its content
// below. `trailing` items sit at the right of the heading.
Rectangle {
    id: card

    property string heading
    default property alias content: body.data
    property alias trailing: headingRow.data

    implicitHeight: column.implicitHeight + 40
    radius: Theme.radius
    color: Theme.surface
    border.color: Theme.divider

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        RowLayout {
            id: headingRow
            Layout.fillWidth: true
            visible: card.heading !== ""
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: card.heading
                color: Theme.textMuted
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 1.2
                elide: Text.ElideRight
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 14
        }
    }
}
