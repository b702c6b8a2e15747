import QtQuick
import QtQuick.Layouts
import Quillvex.App

// Stands in for a screen this build does not contain yet.
Item {
    id: placeholder

    property string screenName
    readonly property var texts: AppRoot.screens.placeholder(screenName)

    objectName: "placeholder:" + screenName

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        height: column.implicitHeight + 56
        radius: 16
        color: Theme.surface
        border.color: Theme.divider

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 14

            IconBadge {
                Layout.alignment: Qt.AlignHCenter
                icon: placeholder.texts.icon
                diameter: 56
                tint: placeholder.texts.danger ? Qt.rgba(0.8, 0.1, 0.1, 0.15) : Theme.primarySoft
                iconColor: placeholder.texts.danger ? Theme.danger : Theme.primary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: placeholder.texts.title
                color: placeholder.texts.danger ? Theme.danger : Theme.text
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: placeholder.texts.line
                color: Theme.textMuted
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
        }
    }
}
