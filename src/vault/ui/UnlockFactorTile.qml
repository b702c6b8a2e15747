import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A biometric factor of the unlock screen: icon, label and check box. The box shows the
// factor's flag as the model holds it; a click only asks the model to change it.
Rectangle {
    id: tile

    property var factor: ({})
    readonly property bool passed: factor.checked === true

    signal toggled(bool checked)

    implicitHeight: 56
    radius: 10
    color: passed ? Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, Theme.dark ? 0.2 : 0.14)
                  : (Theme.dark ? "#10161A" : "#E4EAE6")
    border.color: passed ? Theme.success : Theme.divider
    Behavior on color { ColorAnimation { duration: 150 } }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 6
        spacing: 12

        MaterialIcon {
            name: tile.factor.icon || ""
            size: 24
            color: tile.passed ? Theme.success : Theme.textMuted
        }

        Text {
            Layout.fillWidth: true
            text: tile.factor.label || ""
            color: tile.passed ? Theme.text : Theme.textMuted
            font.pixelSize: 14
            font.weight: tile.passed ? Font.Bold : Font.Normal
            elide: Text.ElideRight
        }

        CheckBox {
            objectName: "factorCheck_" + (tile.factor.factor || "")
            checkable: false
            checked: tile.passed
            onClicked: tile.toggled(!tile.passed)
        }
    }
}
