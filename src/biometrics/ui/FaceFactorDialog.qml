import QtQuick

// The face dialog: a Windows Hello attempt first, then a photo to enroll or verify. The
// chosen photo shows in the circle.
FactorDialogFrame {
    objectName: "faceFactorDialog"
    showsPicture: true
}
