import QtQuick

// The voice dialog: a recording to enroll or verify; the circle shows a microphone, then an
// audio track once a file is chosen.
FactorDialogFrame {
    objectName: "voiceFactorDialog"
    showsPicture: false
}
