import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The card shown while the vault works: a spinning indicator, the caption and the message.
Rectangle {
    id: card

    property string caption
    property string message

    objectName: "progressCard"
    width: 380
    height: 250
    radius: 16
    color: Theme.surface
    border.color: Theme.divider

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: card.visible
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.caption
            color: Theme.primary
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 1.5
        }
        Text {
            objectName: "progressMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.message
            color: Theme.text
            font.pixelSize: 15
            wrapMode: Text.WordWrap
        }
    }
}
