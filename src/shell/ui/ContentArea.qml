import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The content area: the header, a divider, then the content of the active view and vault
// state, at most 800 wide and centred.
Item {
    id: area

    property var model

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ContentHeaderBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 76
            model: area.model
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, Theme.contentMaxWidth)

                ProgressCard {
                    anchors.centerIn: parent
                    visible: area.model.contentShowsProgress
                    caption: area.model.texts.progressCaption
                    message: area.model.contentMessage
                }

                Text {
                    anchors.centerIn: parent
                    visible: !area.model.contentShowsProgress && area.model.contentScreen === ""
                    text: area.model.contentMessage
                    color: Theme.textMuted
                    font.pixelSize: 16
                }

                // Recreated whenever progress is shown in between, so a screen comes back in
                // its initial state after an operation.
                ScreenSlot {
                    id: slot
                    objectName: "contentSlot"
                    anchors.fill: parent
                    active: !area.model.contentShowsProgress && area.model.contentScreen !== ""
                    screenName: area.model.contentScreen
                    properties: ({ "vaultState": area.model.vaultState })
                }

                // The settings screen leaves through its own buttons with these two actions.
                Connections {
                    target: slot.item
                    ignoreUnknownSignals: true
                    function onCloseRequested() { area.model.closeSettings(); }
                    function onQuitRequested() { area.model.quitApplication(); }
                }
            }
        }
    }
}
