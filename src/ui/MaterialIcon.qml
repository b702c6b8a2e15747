import QtQuick

// A Material icon by its name (the icon font's ligature), e.g. "lock" or "settings".
Text {
    property string name
    property real size: 20

    text: name
    color: Theme.text
    font.family: Theme.iconFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
