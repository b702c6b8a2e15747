import QtQuick

// A small caps heading above a group of the vault screens.
Text {
    color: Theme.textMuted
    font.pixelSize: 12
    font.weight: Font.Bold
    font.letterSpacing: 1.2
}
