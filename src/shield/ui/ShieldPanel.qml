import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillvex.App

// The shield's column beside the unlocked vault: badge by phase, folder choice and start,
// then the watched folder with stop, calibration progress or the live score, its track and
// the newest figures. Texts and rules come from ShieldPanelModel.
Rectangle {
    id: panel

    property QtObject model: AppRoot.createShieldPanelModel(panel)
    readonly property color toneColor: model.badgeTone === "success" ? Theme.success
                                     : model.badgeTone === "warning" ? Theme.warning : Theme.textMuted

    function bandColor(band) {
        switch (band) {
        case "green": return Theme.success;
        case "yellow": return "#E8C12E";
        case "orange": return "#F2842B";
        default: return Theme.danger;
        }
    }

    implicitHeight: column.implicitHeight + 32
    radius: Theme.radius
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, Theme.dark ? 0.08 : 0.06)
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.55)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 14

        // Header: icon and title in the badge's colour, the badge at the right.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                name: "shield"
                color: panel.toneColor
                size: 20
            }
            Text {
                Layout.fillWidth: true
                text: panel.model.texts.title
                color: panel.toneColor
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 0.3
                elide: Text.ElideRight
            }
            Rectangle {
                implicitWidth: badge.implicitWidth + 14
                implicitHeight: 22
                radius: 11
                color: Qt.rgba(panel.toneColor.r, panel.toneColor.g, panel.toneColor.b, 0.18)
                border.color: panel.toneColor
                Text {
                    id: badge
                    objectName: "shieldBadge"
                    anchors.centerIn: parent
                    text: panel.model.badgeText
                    color: panel.toneColor
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                }
            }
        }

        // Inactive: choose a folder and start.
        ColumnLayout {
            Layout.fillWidth: true
            visible: panel.model.phase === "inactive"
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: panel.model.texts.selectFolderHint
                color: Theme.textMuted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 38
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.divider
                    Text {
                        objectName: "chosenFolderText"
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        verticalAlignment: Text.AlignVCenter
                        text: panel.model.chosenFolderText
                        color: panel.model.hasChosenFolder ? Theme.text : Theme.textMuted
                        font.pixelSize: 12
                        elide: Text.ElideMiddle
                    }
                }
                RoundButton {
                    objectName: "chooseFolderButton"
                    implicitWidth: 38
                    implicitHeight: 38
                    radius: 8
                    flat: true
                    contentItem: MaterialIcon {
                        name: "folder_open"
                        color: Theme.primary
                        size: 20
                    }
                    background: Rectangle {
                        radius: 8
                        color: parent.hovered ? Theme.hover : Theme.surface
                        border.color: Theme.divider
                    }
                    onClicked: folderDialog.open()
                }
            }
            AccentButton {
                objectName: "startMonitoringButton"
                Layout.fillWidth: true
                text: panel.model.texts.startMonitoring
                enabled: panel.model.canStart
                onClicked: panel.model.start()
            }
        }

        // Calibrating or active: the watched folder and stop.
        RowLayout {
            Layout.fillWidth: true
            visible: panel.model.phase !== "inactive"
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: panel.model.texts.watchedFolder
                    color: Theme.textMuted
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                }
                Text {
                    objectName: "watchedFolderText"
                    Layout.fillWidth: true
                    text: panel.model.watchedFolder
                    color: Theme.text
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                }
            }
            AccentButton {
                objectName: "stopMonitoringButton"
                text: panel.model.texts.stop
                danger: true
                implicitHeight: 32
                leftPadding: 10
                rightPadding: 12
                contentItem: Row {
                    spacing: 4
                    MaterialIcon { name: "stop"; color: "white"; size: 16; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: panel.model.texts.stop
                        color: "white"
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: panel.model.stop()
            }
        }

        // Calibrating: progress.
        ColumnLayout {
            Layout.fillWidth: true
            visible: panel.model.phase === "calibrating"
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: panel.model.texts.calibratingDetector
                    color: Theme.warning
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                }
                Text {
                    objectName: "calibrationPercent"
                    text: panel.model.calibrationPercent
                    color: Theme.warning
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 6
                radius: 3
                color: Theme.divider
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, panel.model.calibrationProgress))
                    height: parent.height
                    radius: 3
                    color: Theme.warning
                }
            }
        }

        // Active: score and its track.
        RowLayout {
            Layout.fillWidth: true
            visible: panel.model.phase === "active"
            spacing: 8
            Rectangle {
                implicitWidth: 78
                implicitHeight: 64
                radius: 8
                color: Theme.surface
                border.color: Theme.divider
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: panel.model.texts.anomaly
                        color: Theme.textMuted
                        font.pixelSize: 9
                        font.weight: Font.Bold
                        font.letterSpacing: 0.8
                    }
                    Text {
                        objectName: "anomalyScore"
                        Layout.alignment: Qt.AlignHCenter
                        text: panel.model.scoreText
                        color: panel.bandColor(panel.model.scoreBand)
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 64
                radius: 8
                color: Theme.surface
                border.color: Theme.divider
                clip: true
                Text {
                    x: 8
                    y: 5
                    text: panel.model.texts.anomalyTrack
                    color: Theme.textMuted
                    font.pixelSize: 9
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                }
                Row {
                    objectName: "anomalyBars"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 2
                    Repeater {
                        model: panel.model.bars
                        delegate: Rectangle {
                            required property var modelData
                            anchors.bottom: parent ? parent.bottom : undefined
                            width: 10
                            height: modelData.height
                            radius: 2
                            color: panel.bandColor(modelData.band)
                        }
                    }
                }
            }
        }

        // Active: the newest figures.
        RowLayout {
            Layout.fillWidth: true
            visible: panel.model.phase === "active" && panel.model.showsFigures
            spacing: 6
            Repeater {
                model: panel.model.figures
                delegate: Rectangle {
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: 46
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.divider
                    ColumnLayout {
                        anchors.centerIn: parent
                        spacing: 1
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: modelData.label
                            color: Theme.textMuted
                            font.pixelSize: 9
                        }
                        Text {
                            objectName: "figure" + modelData.label.replace(" ", "")
                            Layout.alignment: Qt.AlignHCenter
                            text: modelData.value
                            color: Theme.text
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }
    }

    FolderDialog {
        id: folderDialog
        onAccepted: panel.model.chooseFolder(selectedFolder)
    }
}
