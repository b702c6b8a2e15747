import QtQuick

// An icon in a filled circle, as in front of titles.
Rectangle {
    property string icon
    property color tint: Theme.primary
    property color iconColor: Theme.primaryText
    property real iconSize: width * 0.55

    width: 32
    height: width
    radius: width / 2
    color: tint

    MaterialIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: parent.iconSize
        color: parent.iconColor
    }
}
