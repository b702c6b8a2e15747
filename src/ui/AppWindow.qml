import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillvex.App

// The application's one window. Start-up prepares and shows it first, then sets `ready` once
// the services exist, and the main screen is drawn into it.
ApplicationWindow {
    id: window

    property bool ready: false

    visible: false
    width: 960
    height: 640
    minimumWidth: 960
    minimumHeight: 640
    color: "transparent"
    font.family: Theme.fontFamily

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.text

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Loader {
        anchors.fill: parent
        active: window.ready
        sourceComponent: Component {
            MainScreen {}
        }
    }
}
