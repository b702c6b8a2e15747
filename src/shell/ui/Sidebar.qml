import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// The navigation sidebar: the client's name, the three views, the current vault and the
// "ADD VAULT" menu.
Rectangle {
    id: sidebar

    property var model

    color: Theme.sidebar

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            spacing: 10
            IconBadge {
                icon: "shield"
                diameter: 36
            }
            Text {
                text: sidebar.model.texts.clientCaption
                color: Theme.text
                font.pixelSize: 17
                font.weight: Font.Bold
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        Repeater {
            model: sidebar.model.navigationEntries
            delegate: NavigationEntry {
                required property var modelData
                Layout.fillWidth: true
                label: modelData.label
                icon: modelData.icon
                selected: sidebar.model.activeView === modelData.view
                onClicked: sidebar.model.activeView = modelData.view
            }
        }

        Text {
            Layout.topMargin: 12
            text: sidebar.model.texts.currentVaultCaption
            color: Theme.textMuted
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
        }

        Text {
            objectName: "noVaultsText"
            visible: !sidebar.model.vaultCardVisible
            Layout.fillWidth: true
            text: sidebar.model.texts.noVaults
            color: Theme.textMuted
            font.italic: true
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        VaultCardView {
            visible: sidebar.model.vaultCardVisible
            Layout.fillWidth: true
            model: sidebar.model
        }

        Item {
            Layout.fillHeight: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        AccentButton {
            id: addVault
            objectName: "addVaultButton"
            Layout.fillWidth: true
            text: sidebar.model.texts.addVault
            ToolTip.visible: hovered
            ToolTip.text: sidebar.model.texts.addVaultTooltip
            onClicked: addVaultMenu.popup(addVault, 0, -addVaultMenu.implicitHeight - 4)

            Menu {
                id: addVaultMenu
                Repeater {
                    model: sidebar.model.addVaultMenu
                    delegate: MenuItem {
                        required property var modelData
                        required property int index
                        text: modelData.label
                        onTriggered: sidebar.model.chooseAddVaultEntry(index)
                    }
                }
            }
        }
    }
}
