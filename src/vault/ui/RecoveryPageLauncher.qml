import QtQuick
import QtQuick.Controls
import Quillvex.App

// Pushes the recovery page over the whole window. The page is placed in the window's overlay,
// not inside the screen that asked: that screen is replaced while a recovery runs, and the page
// must stay until it closes itself (its `closeRequested()` signal). A build without the page
// shows the recovery view of the main screen instead.
Item {
    id: launcher

    visible: false

    function open() {
        const source = AppRoot.screens.source("RecoveryModePage");
        if (source.toString() === "") {
            AppRoot.mainScreen.activeView = 1; // ActiveView.recovery
            return;
        }
        pageHost.createObject(launcher.Overlay.overlay, { "source": source });
    }

    Component {
        id: pageHost

        Rectangle {
            id: host

            property url source

            objectName: "recoveryPageHost"
            anchors.fill: parent
            z: 100
            color: Theme.background

            // Nothing below the page takes a click.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
            }

            Loader {
                id: page
                anchors.fill: parent
                source: host.source
            }

            Connections {
                target: page.item
                ignoreUnknownSignals: true
                function onCloseRequested() { host.destroy(); }
            }
        }
    }
}
