import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The shield's alarm over the whole body: the content behind blurred and darkened, a pulsing
// warning, what happened and to which folder, and the password that clears the alarm. Texts
// and the unlock-and-reset flow come from AlarmOverlayModel.
Item {
    id: overlay

    property string watchedFolder
    // The content behind the alarm, drawn blurred.
    property Item backdrop
    property QtObject model: AppRoot.createAlarmOverlayModel(overlay)
    property real t: 0

    SequentialAnimation on t {
        loops: Animation.Infinite
        running: overlay.visible
        NumberAnimation { from: 0; to: 1; duration: 1000 }
        NumberAnimation { from: 1; to: 0; duration: 1000 }
    }

    // Nothing behind the alarm can be reached.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => wheel.accepted = true
    }

    // Blur: the backdrop drawn from a copy a sixteenth of its size and smoothly scaled back,
    // which spreads each point over about 15 pixels in both directions. The software renderer
    // (no graphics driver) draws no scaled layers, and the darkening alone hides the content.
    ShaderEffectSource {
        anchors.fill: parent
        visible: overlay.backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software
        sourceItem: overlay.backdrop
        textureSize: Qt.size(Math.max(1, width / 16), Math.max(1, height / 16))
        smooth: true
        live: true
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.8, 0.1, 0.1, 0.08)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }

        // A red glow: rings of fading red around the card.
        Repeater {
            model: 4
            delegate: Rectangle {
                required property int index
                x: card.x - (index + 1) * 4
                y: card.y - (index + 1) * 4
                width: card.width + (index + 1) * 8
                height: card.height + (index + 1) * 8
                radius: 18 + (index + 1) * 4
                color: "transparent"
                border.width: 4
                border.color: Qt.rgba(1, 0.2, 0.2, 0.12 - index * 0.025)
            }
        }

        Rectangle {
            id: card
            objectName: "alarmCard"
            width: Math.min(550, scroller.width - 32)
            height: cardColumn.implicitHeight + 56
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - height) / 2)
            radius: 18
            color: Qt.rgba(0.22, 0.03, 0.04, 0.95)
            border.color: "#E53935"
            border.width: 1.5

            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 28
                spacing: 14

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 72
                    height: 72
                    radius: 36
                    color: Qt.rgba(0.9, 0.22, 0.21, overlay.model.pulseFillOpacity(overlay.t))
                    border.width: 2
                    border.color: Qt.rgba(0.9, 0.22, 0.21, overlay.model.pulseBorderOpacity(overlay.t))
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "warning"
                        color: "#FF5252"
                        size: 36
                    }
                }
                Text {
                    objectName: "alarmTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.model.texts.title
                    color: "#FF5252"
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.model.texts.summary
                    color: "#F3D6D6"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: details.implicitHeight + 24
                    radius: 10
                    color: Qt.rgba(0, 0, 0, 0.3)
                    border.color: Qt.rgba(1, 0.32, 0.32, 0.35)
                    ColumnLayout {
                        id: details
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                        spacing: 6
                        Text {
                            text: overlay.model.texts.detectionDetails
                            color: "#FF8A80"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            font.letterSpacing: 1
                        }
                        Text {
                            Layout.fillWidth: true
                            text: overlay.model.texts.detectionExplanation
                            color: "#E8CFCF"
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "alarmWatchedFolder"
                            Layout.fillWidth: true
                            text: overlay.watchedFolder
                            color: "white"
                            font.pixelSize: 12
                            font.family: "monospace"
                            wrapMode: Text.WrapAnywhere
                        }
                        Text {
                            Layout.fillWidth: true
                            text: overlay.model.texts.actionsTaken
                            color: "#E8CFCF"
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.model.texts.passwordPrompt
                    color: "#FFCDD2"
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                    wrapMode: Text.Wrap
                }
                TextField {
                    id: passwordField
                    objectName: "alarmPasswordField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    placeholderText: overlay.model.texts.passwordHint
                    placeholderTextColor: "#B89A9A"
                    color: "white"
                    enabled: !overlay.model.busy
                    background: Rectangle {
                        radius: 8
                        color: Qt.rgba(0, 0, 0, 0.35)
                        border.color: passwordField.activeFocus ? "#FF5252" : Qt.rgba(1, 0.32, 0.32, 0.45)
                    }
                    leftPadding: 12
                    onTextChanged: overlay.model.password = text
                    onAccepted: overlay.model.resetAlarm()
                }
                Text {
                    objectName: "alarmErrorText"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: overlay.model.errorText
                    color: "#FF8A80"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                AccentButton {
                    id: resetButton
                    objectName: "resetAlarmButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 46
                    danger: true
                    text: overlay.model.texts.resetButton
                    enabled: !overlay.model.busy
                    contentItem: Item {
                        implicitHeight: 24
                        Text {
                            anchors.centerIn: parent
                            visible: !overlay.model.busy
                            text: resetButton.text
                            color: "white"
                            font: resetButton.font
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            visible: overlay.model.busy
                            running: overlay.model.busy
                        }
                    }
                    onClicked: overlay.model.resetAlarm()
                }
            }
        }
    }
}
