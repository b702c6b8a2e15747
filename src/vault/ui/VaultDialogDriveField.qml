import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The drive-letter drop-down of the vault dialogs, with its caption.
ColumnLayout {
    id: drive

    property string label
    property var letters: []
    property string letter
    signal chosen(string letter)

    spacing: 4

    Text {
        text: drive.label
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 0.5
    }
    ComboBox {
        objectName: drive.objectName + "Box"
        Layout.fillWidth: true
        model: drive.letters
        currentIndex: Math.max(0, drive.letters.indexOf(drive.letter))
        onActivated: (index) => drive.chosen(drive.letters[index])
    }
}
