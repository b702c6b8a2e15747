import QtQuick

// An icon in a filled circle, as in front of titles.
Rectangle {
    property string icon
    property real diameter: 32
    property color tint: Theme.primary
    property color iconColor: Theme.primaryText

    implicitWidth: diameter
    implicitHeight: diameter
    width: implicitWidth
    height: implicitHeight
    radius: diameter / 2
    color: tint

    MaterialIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: parent.diameter * 0.55
        color: parent.iconColor
    }
}
