import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillvex.App

// The settings screen: the section list at the left, the chosen section at the right
// (scrollable), "CANCEL" and "SAVE SETTINGS" at the bottom. Layout and wiring only; every
// text, value and rule is the model's.
Item {
    id: screen

    property var vaultState
    readonly property var model: AppRoot.createSettingsScreenModel(screen)
    readonly property var runSwitch: model.runAtStartup
    readonly property var hardware: model.hardware
    readonly property var recovery: model.recovery
    readonly property var password: model.password
    readonly property var about: model.about

    // The main screen's close and quit actions.
    signal closeRequested
    signal quitRequested

    objectName: "settingsScreen"

    Connections {
        target: screen.model
        function onCloseRequested() { screen.closeRequested(); }
        function onQuitRequested() { screen.quitRequested(); }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        // Section list.
        ColumnLayout {
            Layout.preferredWidth: 200
            Layout.maximumWidth: 200
            Layout.fillHeight: true
            spacing: 4

            Text {
                text: screen.model.texts.heading
                color: Theme.textMuted
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 1.2
                Layout.bottomMargin: 8
                Layout.leftMargin: 12
            }
            Repeater {
                model: screen.model.sections
                delegate: NavigationEntry {
                    required property int index
                    required property string modelData
                    objectName: "settingsSection" + index
                    Layout.fillWidth: true
                    label: modelData
                    icon: ["folder_open", "desktop_windows", "shield", "memory", "key", "info"][index]
                    selected: screen.model.selectedSection === index
                    onClicked: screen.model.selectedSection = index
                }
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: screen.model.selectedSection

                // general
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.model.texts.generalHeading

                            Text {
                                text: screen.model.texts.vaultFolderLabel
                                color: Theme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                TextField {
                                    id: folderField
                                    objectName: "vaultFolderField"
                                    Layout.fillWidth: true
                                    selectByMouse: true
                                    text: screen.model.vaultFolder
                                    onTextEdited: screen.model.vaultFolder = text
                                }
                                Button {
                                    objectName: "vaultFolderButton"
                                    flat: true
                                    implicitWidth: 44
                                    contentItem: MaterialIcon {
                                        name: "folder"
                                        color: Theme.primary
                                        size: 22
                                    }
                                    onClicked: folderDialog.open()
                                }
                            }

                            Text {
                                text: screen.model.texts.driveLetterLabel
                                color: Theme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            ComboBox {
                                objectName: "driveLetterBox"
                                Layout.preferredWidth: 200
                                model: screen.model.driveLetters
                                currentIndex: screen.model.driveLetterIndex
                                displayText: screen.model.driveLetter
                                onActivated: (index) => screen.model.driveLetterIndex = index
                            }

                            Text {
                                text: screen.model.texts.autoLockLabel
                                color: Theme.text
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            ComboBox {
                                objectName: "autoLockBox"
                                Layout.preferredWidth: 200
                                model: screen.model.autoLockLabels
                                currentIndex: screen.model.autoLockIndex
                                onActivated: (index) => screen.model.autoLockIndex = index
                            }
                        }
                    }
                }

                // system
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.model.texts.systemHeading

                            SettingsSwitchRow {
                                objectName: "runAtStartupRow"
                                Layout.fillWidth: true
                                title: screen.model.texts.runAtStartupTitle
                                subtitle: screen.model.texts.runAtStartupSubtitle
                                on: screen.runSwitch.checked
                                onToggled: (wanted) => screen.runSwitch.setRunAtStartup(wanted)
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.divider
                            }
                            SettingsSwitchRow {
                                objectName: "minimizeToTrayRow"
                                Layout.fillWidth: true
                                title: screen.model.texts.minimizeToTrayTitle
                                subtitle: screen.model.texts.minimizeToTraySubtitle
                                on: screen.model.minimizeToTray
                                onToggled: (wanted) => screen.model.setMinimizeToTray(wanted)
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.divider
                            }
                            SettingsSwitchRow {
                                objectName: "lockOnScreenLockRow"
                                Layout.fillWidth: true
                                title: screen.model.texts.lockOnScreenLockTitle
                                subtitle: screen.model.texts.lockOnScreenLockSubtitle
                                on: screen.model.lockOnScreenLock
                                onToggled: (wanted) => screen.model.setLockOnScreenLock(wanted)
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.divider
                            }
                            SettingsSwitchRow {
                                objectName: "lockOnSleepRow"
                                Layout.fillWidth: true
                                title: screen.model.texts.lockOnSleepTitle
                                subtitle: screen.model.texts.lockOnSleepSubtitle
                                on: screen.model.lockOnSleep
                                onToggled: (wanted) => screen.model.setLockOnSleep(wanted)
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.divider
                            }
                            SettingsSwitchRow {
                                objectName: "lockOnSessionEndRow"
                                Layout.fillWidth: true
                                title: screen.model.texts.lockOnSessionEndTitle
                                subtitle: screen.model.texts.lockOnSessionEndSubtitle
                                on: screen.model.lockOnSessionEnd
                                onToggled: (wanted) => screen.model.setLockOnSessionEnd(wanted)
                            }
                        }
                    }
                }

                // ransomware
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.model.texts.ransomwareHeading
                            trailing: Text {
                                objectName: "sensitivityValue"
                                text: screen.model.sensitivityText
                                color: Theme.primary
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }

                            Slider {
                                objectName: "sensitivitySlider"
                                Layout.fillWidth: true
                                from: screen.model.sensitivityMin
                                to: screen.model.sensitivityMax
                                value: screen.model.sensitivity
                                onMoved: screen.model.sensitivity = value
                            }
                            Text {
                                Layout.fillWidth: true
                                text: screen.model.texts.ransomwareExplanation
                                color: Theme.textMuted
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                                lineHeight: 1.2
                            }
                        }
                    }
                }

                // diagnostics
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.model.texts.diagnosticsHeading
                            trailing: TextAction {
                                objectName: "rescanButton"
                                text: screen.hardware.buttonText
                                enabled: !screen.hardware.scanning
                                opacity: enabled ? 1 : 0.6
                                onClicked: screen.hardware.scan()
                            }

                            Repeater {
                                model: screen.hardware.rows
                                delegate: SettingsHardwareRow {
                                    required property int index
                                    required property var modelData
                                    objectName: "hardwareRow" + index
                                    Layout.fillWidth: true
                                    entry: modelData
                                }
                            }
                        }
                    }
                }

                // recovery
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.recovery.heading

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                IconBadge {
                                    icon: "mark_email_read"
                                    diameter: 36
                                    tint: screen.recovery.active ? Theme.primarySoft : Theme.surfaceRaised
                                    iconColor: screen.recovery.active ? Theme.primary : Theme.textMuted
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: screen.recovery.title
                                    color: Theme.text
                                    font.pixelSize: 16
                                    font.weight: Font.Bold
                                    wrapMode: Text.WordWrap
                                }
                                Rectangle {
                                    objectName: "recoveryBadge"
                                    implicitWidth: badgeText.implicitWidth + 20
                                    implicitHeight: 24
                                    radius: 12
                                    color: screen.recovery.active ? Theme.primarySoft : Theme.surfaceRaised
                                    border.color: screen.recovery.active ? Theme.success : Theme.divider
                                    Text {
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: screen.recovery.badge
                                        color: screen.recovery.active ? Theme.success : Theme.textMuted
                                        font.pixelSize: 11
                                        font.weight: Font.Bold
                                        font.letterSpacing: 1
                                    }
                                }
                            }
                            Text {
                                objectName: "recoveryText"
                                Layout.fillWidth: true
                                text: screen.recovery.text
                                color: Theme.textMuted
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                objectName: "recoverySendingWarning"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: screen.recovery.sendingWarning
                                color: Theme.danger
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                            }
                            SettingsOutlineButton {
                                objectName: "recoveryDeactivateButton"
                                visible: screen.recovery.active
                                text: screen.recovery.buttonText
                                symbol: "remove_moderator"
                                onClicked: screen.recovery.press()
                            }
                            AccentButton {
                                objectName: "recoveryConfigureButton"
                                visible: !screen.recovery.active
                                text: screen.recovery.buttonText
                                onClicked: screen.recovery.press()
                            }
                        }
                        SettingsCard {
                            Layout.fillWidth: true
                            heading: screen.password.heading

                            Text {
                                objectName: "passwordCardText"
                                Layout.fillWidth: true
                                text: screen.password.text
                                color: Theme.textMuted
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                            }
                            SettingsOutlineButton {
                                objectName: "changePasswordButton"
                                text: screen.password.buttonText
                                symbol: "password"
                                onClicked: screen.password.open()
                            }
                        }
                    }
                }

                // about
                ScrollView {
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: parent.width
                        SettingsCard {
                            Layout.fillWidth: true

                            RowLayout {
                                spacing: 14
                                IconBadge {
                                    icon: "shield"
                                    diameter: 48
                                }
                                ColumnLayout {
                                    spacing: 6
                                    Text {
                                        objectName: "aboutTitle"
                                        text: screen.about.title
                                        color: Theme.text
                                        font.pixelSize: 20
                                        font.weight: Font.Bold
                                    }
                                    RowLayout {
                                        spacing: 10
                                        Rectangle {
                                            implicitWidth: openSource.implicitWidth + 16
                                            implicitHeight: 22
                                            radius: 11
                                            color: Theme.primarySoft
                                            Text {
                                                id: openSource
                                                anchors.centerIn: parent
                                                text: screen.about.badge
                                                color: Theme.primary
                                                font.pixelSize: 11
                                                font.weight: Font.Bold
                                                font.letterSpacing: 1
                                            }
                                        }
                                        Text {
                                            objectName: "aboutVersion"
                                            text: screen.about.versionText
                                            color: Theme.textMuted
                                            font.pixelSize: 13
                                        }
                                    }
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: screen.about.description
                                color: Theme.text
                                font.pixelSize: 13
                                wrapMode: Text.WordWrap
                                lineHeight: 1.2
                            }
                            RowLayout {
                                objectName: "aboutLink"
                                spacing: 8
                                MaterialIcon {
                                    name: "public"
                                    color: Theme.primary
                                    size: 18
                                }
                                Text {
                                    text: screen.about.pageAddress
                                    color: Theme.primary
                                    font.pixelSize: 13
                                    font.underline: linkArea.containsMouse
                                    MouseArea {
                                        id: linkArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: screen.about.openPage()
                                    }
                                }
                            }
                            RowLayout {
                                spacing: 12
                                SettingsOutlineButton {
                                    objectName: "checkUpdatesButton"
                                    tone: Theme.primary
                                    symbol: screen.about.checking ? "" : "refresh"
                                    text: screen.about.checkButtonText
                                    enabled: !screen.about.checking
                                    onClicked: screen.about.checkForUpdates()
                                    BusyIndicator {
                                        visible: screen.about.checking
                                        running: visible
                                        width: 20
                                        height: 20
                                        anchors.left: parent.left
                                        anchors.leftMargin: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                SettingsOutlineButton {
                                    objectName: "quitAppButton"
                                    symbol: "power_settings_new"
                                    text: screen.about.quitText
                                    onClicked: screen.about.quit()
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                TextAction {
                    objectName: "cancelSettingsButton"
                    text: screen.model.texts.cancel
                    onClicked: screen.model.cancel()
                }
                AccentButton {
                    objectName: "saveSettingsButton"
                    text: screen.model.texts.save
                    enabled: !screen.model.saving
                    leftPadding: 20
                    rightPadding: 20
                    onClicked: screen.model.save()
                }
            }
        }
    }

    FolderDialog {
        id: folderDialog
        onAccepted: screen.model.chooseFolder(selectedFolder)
    }

    ModalCard {
        id: updateDialog
        objectName: "updateDialog"
        icon: "system_update"
        title: screen.about.updateDialogTitle
        Text {
            objectName: "updateDialogText"
            Layout.fillWidth: true
            text: screen.about.updateDialogText
            color: Theme.text
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }
        buttons: [
            AccentButton {
                text: screen.about.okText
                onClicked: screen.about.closeUpdateDialog()
            }
        ]
    }

    Connections {
        target: screen.about
        function onChanged() {
            if (screen.about.updateDialogOpen && !updateDialog.opened)
                updateDialog.open();
            else if (!screen.about.updateDialogOpen && updateDialog.opened)
                updateDialog.close();
        }
    }

    // The set-up dialog of recovery by security questions, sharing the card's model so the
    // card hears of the set-up's end.
    Loader {
        id: recoveryDialog
        active: false
        onLoaded: item.open()
        Connections {
            target: recoveryDialog.item
            ignoreUnknownSignals: true
            function onClosed() { recoveryDialog.active = false; }
        }
    }
    Connections {
        target: screen.recovery
        function onDialogRequested() {
            const source = AppRoot.screens.source("QuestionsRecoveryDialog");
            if (source.toString() === "")
                return;
            recoveryDialog.active = true;
            recoveryDialog.setSource(source, { "model": screen.recovery.dialog });
        }
    }
    // "Change password": the current password, then the new one twice.
    ModalCard {
        id: passwordCard

        objectName: "changePasswordDialog"
        icon: "password"
        title: screen.password.texts.title
        visible: screen.password.dialogOpen
        onClosed: {
            currentPassword.text = "";
            newPassword.text = "";
            confirmPassword.text = "";
            screen.password.cancel();
        }

        PasswordField {
            id: currentPassword
            objectName: "currentPasswordField"
            Layout.fillWidth: true
            placeholderText: screen.password.texts.current
            enabled: !screen.password.busy
            onToggleHidden: hidden = !hidden
        }
        PasswordField {
            id: newPassword
            objectName: "newPasswordField"
            Layout.fillWidth: true
            placeholderText: screen.password.texts.next
            enabled: !screen.password.busy
            onToggleHidden: hidden = !hidden
        }
        PasswordField {
            id: confirmPassword
            objectName: "confirmPasswordField"
            Layout.fillWidth: true
            placeholderText: screen.password.texts.confirmation
            enabled: !screen.password.busy
            errorText: screen.password.error
            onToggleHidden: hidden = !hidden
            onAccepted: screen.password.submit(currentPassword.text, newPassword.text, confirmPassword.text)
        }

        buttons: [
            TextAction {
                objectName: "changePasswordCancel"
                text: screen.password.texts.cancel
                enabled: !screen.password.busy
                onClicked: passwordCard.close()
            },
            AccentButton {
                objectName: "changePasswordSubmit"
                text: screen.password.texts.change
                enabled: !screen.password.busy
                onClicked: screen.password.submit(currentPassword.text, newPassword.text, confirmPassword.text)
            }
        ]
    }
}
