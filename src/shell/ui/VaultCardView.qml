import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The "CURRENT VAULT" card: lock icon, title, where the vault lives and its drive.
Rectangle {
    id: card

    property var model

    implicitHeight: column.implicitHeight + 24
    radius: Theme.radius
    color: Theme.surface
    border.color: card.model.vaultCardUnlocked ? Theme.primary : Theme.divider

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        RowLayout {
            spacing: 8
            MaterialIcon {
                name: card.model.vaultCardUnlocked ? "lock_open" : "lock"
                color: card.model.vaultCardUnlocked ? Theme.success : Theme.danger
                size: 18
            }
            Text {
                text: card.model.vaultCardTitle
                color: Theme.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: "vaultCardLocation"
            Layout.fillWidth: true
            text: card.model.vaultCardLocation
            color: Theme.textMuted
            font.pixelSize: 12
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        Text {
            text: card.model.vaultCardDrive
            color: Theme.textMuted
            font.pixelSize: 12
        }
    }
}
