import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The one screen of the window: title bar, sidebar and content, the notice bar, the alarm
// layer and the dialogs. Drawn from AppRoot.mainScreen; no decision is taken here.
Item {
    id: screen

    readonly property var model: AppRoot.mainScreen

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TitleBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            title: screen.model.texts.titleBarTitle
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                id: bodyContent
                anchors.fill: parent
                spacing: 0

                Sidebar {
                    Layout.preferredWidth: 250
                    Layout.fillHeight: true
                    model: screen.model
                }

                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    color: Theme.divider
                }

                ContentArea {
                    id: content
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: screen.model
                }
            }

            // The shield's alarm covers the body while it is active. A stand-in for the alarm
            // screen gets the darkened backdrop the real one draws itself.
            Rectangle {
                anchors.fill: parent
                visible: alarmLayer.active && alarmLayer.isPlaceholder
                color: Qt.rgba(0, 0, 0, 0.7)
                MouseArea {
                    anchors.fill: parent
                }
            }
            ScreenSlot {
                id: alarmLayer
                objectName: "alarmLayer"
                anchors.fill: parent
                screenName: "AlarmOverlay"
                active: screen.model.alarmActive
                properties: ({ "watchedFolder": screen.model.alarmFolder, "backdrop": bodyContent })
            }
        }
    }

    NoticeBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        notices: AppRoot.notices
    }

    DriverDialog {
        model: AppRoot.driverDialog
    }

    RecoveryPhrasesDialog {
        model: AppRoot.recoveryPhrases
    }

    VaultDialogHost {
        id: vaultDialogs
    }

    Connections {
        target: screen.model
        function onVaultDialogRequested(dialog, title) {
            vaultDialogs.show(dialog);
        }
    }

    Component.onCompleted: screen.model.start()
}
