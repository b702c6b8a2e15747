import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A modal dialog card: an icon and a title, the content, and a row of buttons at the right.
// A click outside does not close it.
Popup {
    id: card

    property string icon
    property color iconColor: Theme.primary
    property string title
    default property alias content: body.data
    property alias buttons: buttonRow.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.color: Theme.divider
    }

    contentItem: ColumnLayout {
        spacing: 16

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            MaterialIcon {
                name: card.icon
                color: card.iconColor
                size: 28
            }
            Text {
                Layout.fillWidth: true
                text: card.title
                color: Theme.text
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.WordWrap
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 12
        }

        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignRight
            spacing: 8
        }
    }
}
