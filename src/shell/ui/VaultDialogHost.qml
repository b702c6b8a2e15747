import QtQuick
import Quillvex.App

// Opens the vault dialogs of the "ADD VAULT" menu. A dialog file is a Popup (or Dialog) that
// opens itself when created and is destroyed here when it closes; a dialog this build does
// not contain is stood in for by its placeholder.
Item {
    id: host

    anchors.fill: parent

    function open(dialogName) {
        const source = AppRoot.screens.source(dialogName);
        const url = source.toString() === "" ? "PlaceholderDialog.qml" : source;
        const component = Qt.createComponent(url);
        if (component.status !== Component.Ready) {
            console.log("Dialog error: " + component.errorString());
            return;
        }
        const dialog = component.createObject(host, { "screenName": dialogName });
        dialog.closed.connect(() => dialog.destroy());
        dialog.open();
    }
}
