import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A caption above a one-line text field, as every form of the application draws it.
ColumnLayout {
    id: labeled

    property string label
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias field: input
    signal edited(string text)

    spacing: 4

    Text {
        visible: labeled.label !== ""
        text: labeled.label
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 0.5
    }
    TextField {
        id: input
        Layout.fillWidth: true
        selectByMouse: true
        onTextEdited: labeled.edited(text)
    }
}
