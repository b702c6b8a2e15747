import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The header of the content area: an icon, the title and the subtitle in the tone of the
// vault's state.
Item {
    id: header

    property var model
    readonly property color toneColor: model.headerTone === "success" ? Theme.success
                                     : model.headerTone === "danger" ? Theme.danger : Theme.textMuted

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        spacing: 14

        IconBadge {
            icon: header.model.headerIcon
            diameter: 44
            tint: Theme.primarySoft
            iconColor: Theme.primary
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                objectName: "headerTitle"
                text: header.model.headerTitle
                color: Theme.text
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                MaterialIcon {
                    visible: header.model.headerSubtitleIcon !== ""
                    name: header.model.headerSubtitleIcon
                    size: 14
                    color: header.toneColor
                }
                Text {
                    Layout.fillWidth: true
                    objectName: "headerSubtitle"
                    text: header.model.headerSubtitle
                    color: header.toneColor
                    font.pixelSize: 13
                }
            }
        }
    }
}
