import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The transient notice at the bottom of the window: green for success, red for errors, with
// "Dismiss" when the notice offers it.
Rectangle {
    id: bar

    property var notices

    objectName: "noticeBar"
    visible: notices.visible
    width: Math.min(row.implicitWidth + 32, parent.width - 48)
    height: 48
    radius: 8
    color: notices.isError ? Theme.noticeError : Theme.noticeSuccess

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        MaterialIcon {
            name: bar.notices.isError ? "error_outline" : "check_circle"
            color: "white"
            size: 20
        }
        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: bar.notices.text
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Rectangle {
            visible: bar.notices.dismissible
            implicitWidth: dismissLabel.implicitWidth + 20
            implicitHeight: 32
            radius: 6
            color: dismissArea.containsMouse ? "#33FFFFFF" : "transparent"
            Text {
                id: dismissLabel
                anchors.centerIn: parent
                text: bar.notices.dismissLabel
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            MouseArea {
                id: dismissArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: bar.notices.dismiss()
            }
        }
    }
}
