import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A password field: an icon in front, dots while hidden, an eye button at the end (a crossed
// eye while the text is hidden, an open one while it shows), and an optional message under it.
ColumnLayout {
    id: root

    property string icon: "lock"
    property string placeholderText
    property bool hidden: true
    property string errorText
    property alias text: input.text
    property alias input: input
    property string eyeObjectName

    signal toggleHidden()
    signal accepted()

    spacing: 4

    TextField {
        id: input
        Layout.fillWidth: true
        placeholderText: root.placeholderText
        echoMode: root.hidden ? TextInput.Password : TextInput.Normal
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        leftPadding: 40
        rightPadding: 44
        color: Theme.text
        selectByMouse: true
        onAccepted: root.accepted()

        MaterialIcon {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            color: Theme.textMuted
        }

        ToolButton {
            objectName: root.eyeObjectName
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            focusPolicy: Qt.NoFocus
            onClicked: root.toggleHidden()
            contentItem: MaterialIcon {
                name: root.hidden ? "visibility_off" : "visibility"
                color: Theme.textMuted
            }
        }
    }

    Text {
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        color: Theme.danger
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }
}
