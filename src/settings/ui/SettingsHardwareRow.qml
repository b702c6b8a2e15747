import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// One row of the hardware diagnostics: the device's symbol and name, and its status: a small
// progress indicator while not yet known, else a check in green or an information symbol in
// red.
Rectangle {
    id: row

    property var entry: ({})

    implicitHeight: 56
    radius: 10
    color: Theme.surfaceRaised
    border.color: Theme.divider

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14

        IconBadge {
            icon: row.entry.icon || ""
            diameter: 34
            tint: Theme.primarySoft
            iconColor: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: row.entry.name || ""
            color: Theme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        BusyIndicator {
            visible: row.entry.state === "checking"
            running: visible
            implicitWidth: 22
            implicitHeight: 22
        }
        MaterialIcon {
            visible: row.entry.state !== "checking"
            name: row.entry.state === "detected" ? "check_circle" : "info"
            size: 20
            color: row.entry.state === "detected" ? Theme.success : Theme.danger
        }
        Text {
            objectName: "hardwareStatus"
            text: row.entry.status || ""
            color: row.entry.state === "checking" ? Theme.textMuted
                 : row.entry.state === "detected" ? Theme.success : Theme.danger
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
