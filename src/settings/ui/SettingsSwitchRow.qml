import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// A setting that takes effect at once: title, subtitle and a switch. The switch shows `on`
// (the stored state); a click asks through `toggled(wanted)`, and the position follows only
// when the owner reports the new state.
RowLayout {
    id: row

    property string title
    property string subtitle
    property bool on: false
    property alias switchItem: toggle
    signal toggled(bool wanted)

    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: row.title
            color: Theme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: row.subtitle
            color: Theme.textMuted
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }

    Switch {
        id: toggle
        checked: row.on
        onToggled: {
            const wanted = checked;
            // Back to the stored state until the owner confirms the change.
            checked = Qt.binding(() => row.on);
            row.toggled(wanted);
        }
    }
}
