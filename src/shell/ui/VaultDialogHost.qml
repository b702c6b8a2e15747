import QtQuick
import Quillvex.App

// Opens the vault dialogs of the "ADD VAULT" menu, one at a time. A dialog file is a Popup (or
// Dialog); it is opened when loaded and unloaded when it closes. A dialog this build does not
// contain is stood in for by its placeholder.
Loader {
    id: host

    property string dialogName
    readonly property url dialogSource: AppRoot.screens.source(dialogName)
    readonly property bool isPlaceholder: dialogSource.toString() === ""

    active: false
    source: active ? (isPlaceholder ? "PlaceholderDialog.qml" : dialogSource) : ""

    function show(name) {
        active = false;
        dialogName = name;
        active = true;
    }

    onLoaded: {
        if (isPlaceholder)
            item.screenName = dialogName;
        item.open();
    }

    Connections {
        target: host.item
        ignoreUnknownSignals: true
        function onClosed() { host.active = false; }
    }
}
