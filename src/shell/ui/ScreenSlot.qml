import QtQuick
import Quillvex.App

// Shows the screen named `screenName` when this build contains its QML file, else its
// placeholder. Entries of `properties` are handed to the screen when it declares them.
Loader {
    id: slot

    property string screenName
    property var properties: ({})
    readonly property url screenSource: AppRoot.screens.source(screenName)
    readonly property bool isPlaceholder: screenSource.toString() === ""

    source: active ? (isPlaceholder ? "PlaceholderScreen.qml" : screenSource) : ""

    function handOver() {
        if (!item)
            return;
        if (isPlaceholder)
            item.screenName = screenName;
        for (const key in properties) {
            if (key in item)
                item[key] = properties[key];
        }
    }

    onLoaded: handOver()
    // Two placeholders share one file, so a new name alone does not reload the slot.
    onScreenNameChanged: handOver()
    onPropertiesChanged: handOver()
}
