import QtQuick
import QtQuick.Layouts

// One security level of the setup screen: icon, title and subtitle. The chosen card takes its
// own accent colour and a check mark; the others stay muted. Changes animate over `duration`.
Rectangle {
    id: card

    property var level: ({})
    property int duration: 200
    readonly property bool selected: level.selected === true
    readonly property color accent: level.accent || Theme.primary

    signal chosen()

    implicitHeight: 50
    radius: 10
    color: selected ? Qt.rgba(accent.r, accent.g, accent.b, Theme.dark ? 0.18 : 0.12)
                    : Theme.surfaceRaised
    border.width: selected ? 2 : 1
    border.color: selected ? accent : Theme.divider

    Behavior on color { ColorAnimation { duration: card.duration } }
    Behavior on border.color { ColorAnimation { duration: card.duration } }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        spacing: 10

        MaterialIcon {
            name: card.level.icon || ""
            size: 24
            color: card.selected ? card.accent : Theme.textMuted
            Behavior on color { ColorAnimation { duration: card.duration } }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: card.level.title || ""
                color: card.selected ? Theme.text : Theme.textMuted
                font.pixelSize: 14
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: card.level.subtitle || ""
                color: Theme.textMuted
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }

        MaterialIcon {
            name: "check_circle"
            size: 20
            color: card.accent
            opacity: card.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: card.duration } }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.chosen()
    }
}
