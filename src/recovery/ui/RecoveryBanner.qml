import QtQuick
import QtQuick.Layouts
import Quillvex.App

// A tinted strip with an icon and a message: red for errors, green for information.
Rectangle {
    id: banner

    property string text
    property bool isError: true

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 20
    visible: text !== ""
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.color: tint
    readonly property color tint: isError ? Theme.danger : Theme.success

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        MaterialIcon {
            name: banner.isError ? "error_outline" : "check_circle"
            color: banner.tint
            size: 20
        }
        Text {
            objectName: banner.objectName + "Text"
            Layout.fillWidth: true
            text: banner.text
            color: banner.tint
            wrapMode: Text.WordWrap
            font.pixelSize: 13
        }
    }
}
