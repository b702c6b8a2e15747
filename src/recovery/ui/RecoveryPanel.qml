import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvex.App

// What both recovery screens show: the title with the two tabs, the description, the error
// and information banners and the active tab's content.
ColumnLayout {
    id: panel

    property var model

    spacing: 16

    // Narrow frames put the tabs under the title instead of beside it.
    GridLayout {
        Layout.fillWidth: true
        columns: panel.width > 620 ? 2 : 1
        columnSpacing: 12
        rowSpacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IconBadge {
                icon: "vpn_key"
                diameter: 36
            }
            Text {
                objectName: "recoveryTitle"
                Layout.fillWidth: true
                text: panel.model.title
                color: Theme.text
                font.pixelSize: 22
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
        }
        RowLayout {
            spacing: 8
            RecoveryTabButton {
                objectName: "phrasesTab"
                text: panel.model.phrasesTabLabel
                active: !panel.model.questionsMode
                onClicked: panel.model.showPhrasesTab()
            }
            RecoveryTabButton {
                objectName: "questionsTab"
                text: panel.model.questionsTabLabel
                active: panel.model.questionsMode
                onClicked: panel.model.showQuestionsTab()
            }
        }
    }

    Text {
        objectName: "recoveryDescription"
        Layout.fillWidth: true
        text: panel.model.description
        color: Theme.textMuted
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }

    RecoveryBanner {
        objectName: "recoveryErrorBanner"
        text: panel.model.shownError
        isError: true
    }
    RecoveryBanner {
        objectName: "recoveryInfoBanner"
        text: panel.model.infoText
        isError: false
    }

    // Mnemonic tab: side by side in the main window, one below the other on the page.
    GridLayout {
        visible: !panel.model.questionsMode
        Layout.fillWidth: true
        columns: panel.model.isPage ? 1 : 2
        columnSpacing: 16
        rowSpacing: 14

        MnemonicInput {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            model: panel.model
            slot: 0
        }
        MnemonicInput {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            model: panel.model
            slot: 1
        }
    }
    RecoverySubmitButton {
        objectName: "recoverMnemonicsButton"
        visible: !panel.model.questionsMode
        text: panel.model.submitLabel
        working: panel.model.loading
        enabled: !panel.model.loading
        onClicked: panel.model.submitMnemonics()
    }

    QuestionsRecoverySteps {
        visible: panel.model.questionsMode
        Layout.fillWidth: true
        screen: panel.model
    }
}
