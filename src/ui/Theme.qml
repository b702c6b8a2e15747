pragma Singleton
import QtQuick
import Quillvex.App

// Colours and type of the application: a light and a dark scheme that follow the system,
// sharing one green primary colour. Every view takes its colours from here.
QtObject {
    readonly property bool dark: SystemLook.dark

    readonly property color primary: "#1FA463"
    readonly property color primarySoft: dark ? "#1A3A2B" : "#DDF3E6"
    readonly property color primaryText: "#FFFFFF"

    readonly property color background: dark ? "#0E1311" : "#F3F6F4"
    readonly property color surface: dark ? "#161D1A" : "#FFFFFF"
    readonly property color surfaceRaised: dark ? "#1C2521" : "#F8FAF9"
    readonly property color sidebar: dark ? "#121815" : "#EAF0EC"
    readonly property color titleBar: dark ? "#0A0E0C" : "#E1E8E3"
    readonly property color divider: dark ? "#26312C" : "#D3DCD6"
    readonly property color hover: dark ? "#22302A" : "#DCE6E0"

    readonly property color text: dark ? "#E7EEEA" : "#17201B"
    readonly property color textMuted: dark ? "#8FA198" : "#5C6B63"

    readonly property color success: dark ? "#3DD68C" : "#178A50"
    readonly property color danger: dark ? "#FF6B6B" : "#C62828"
    readonly property color warning: "#F5A524"
    readonly property color noticeSuccess: "#1B7F4B"
    readonly property color noticeError: "#B3261E"

    readonly property string fontFamily: SystemLook.textFamily
    readonly property string iconFamily: SystemLook.iconFamily

    readonly property int radius: 12
    readonly property int contentMaxWidth: 800
}
