import QtQuick
import QtQuick.Controls
import Quillvex.App

// "Security Recovery" in the main window: both recovery paths; reports success with a notice
// and stays. Made anew each time the user comes back to it.
Item {
    id: view

    // Handed over by the content slot; the model follows the vault controller itself.
    property var vaultState
    readonly property var model: AppRoot.createRecoveryScreenModel(view, false)

    objectName: "recoveryView"

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: panel.implicitHeight + 56
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        RecoveryPanel {
            id: panel
            x: 28
            y: 28
            width: flick.width - 56
            model: view.model
        }
    }
}
