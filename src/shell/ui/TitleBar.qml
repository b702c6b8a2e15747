import QtQuick
import QtQuick.Layouts
import Quillvex.App

// The window's own title bar: a press in the title area moves the window; the caption
// buttons minimise, maximise or restore, and run the close action.
Rectangle {
    id: bar

    property string title
    readonly property var windowTray: AppRoot.windowTray

    color: Theme.titleBar

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: bar.windowTray.startDrag()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        spacing: 10

        IconBadge {
            icon: "vpn_key"
            diameter: 24
        }

        Text {
            text: bar.title
            color: Theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        CaptionButton {
            objectName: "minimizeButton"
            icon: "remove"
            onClicked: bar.windowTray.minimize()
        }
        CaptionButton {
            objectName: "maximizeButton"
            icon: bar.windowTray.maximized ? "filter_none" : "crop_square"
            onClicked: bar.windowTray.toggleMaximize()
        }
        CaptionButton {
            objectName: "closeButton"
            icon: "close"
            closeStyle: true
            onClicked: bar.windowTray.closeAction()
        }
    }
}
