/*
 * Supplies the about section's texts and runs its two actions, opening the product page and a
 * timed update check. The check passes from idle to checking and then to an open dialog, which
 * closeUpdateDialog ends. One changed signal serves the three properties that vary, so it is sent
 * after each change of either flag.
 */
#include "settings/ui/AboutSectionModel.h"

#include "settings/ui/SettingsTexts.h"

namespace quillvex {
namespace {

namespace texts = settingstexts;

}  // namespace

AboutSectionModel::AboutSectionModel(QUrl pageAddress, OpenAddress openAddress,
                                     std::shared_ptr<StepScheduler> scheduler, QObject* parent)
    : QObject(parent),
      pageAddress_(std::move(pageAddress)),
      openAddress_(std::move(openAddress)),
      steps_(std::move(scheduler)) {}

QString AboutSectionModel::title() const {
    return QString::fromUtf8(texts::kAboutTitle);
}
QString AboutSectionModel::badge() const {
    return QString::fromUtf8(texts::kOpenSourceBadge);
}
QString AboutSectionModel::versionText() const {
    return QString::fromUtf8(texts::kVersionPrefix) + QString::fromUtf8(texts::kVersion);
}
QString AboutSectionModel::description() const {
    return QString::fromUtf8(texts::kAboutDescription);
}
QString AboutSectionModel::quitText() const {
    return QString::fromUtf8(texts::kQuitApp);
}
QString AboutSectionModel::checkButtonText() const {
    return QString::fromUtf8(checking_ ? texts::kCheckingForUpdates : texts::kCheckForUpdates);
}
QString AboutSectionModel::updateDialogTitle() const {
    return QString::fromUtf8(texts::kUpdateDialogTitle);
}
QString AboutSectionModel::updateDialogText() const {
    return QString::fromUtf8(texts::kUpdateDialogTextPrefix) + QString::fromUtf8(texts::kVersion) +
           QString::fromUtf8(texts::kUpdateDialogTextSuffix);
}
QString AboutSectionModel::okText() const {
    return QString::fromUtf8(texts::kOk);
}

void AboutSectionModel::openPage() {
    // The link is a convenience: an address that does not parse or a browser that does not
    // start leaves the screen as it is.
    if (!pageAddress_.isValid() || !openAddress_) return;
    try {
        // The returned bool is dropped and exceptions stop here, so none can escape into the Qt
        // code that invoked the method.
        openAddress_(pageAddress_);
    } catch (...) {
    }
}

void AboutSectionModel::checkForUpdates() {
    if (checking_) return;
    // Set before the pause is scheduled, so a second press meanwhile returns above and only one
    // step is pending.
    checking_ = true;
    emit changed();
    steps_.after(kUpdateCheckPause, [this] {
        // Both flags change before the single signal, so views go straight from the busy button to
        // the dialog.
        checking_ = false;
        updateDialogOpen_ = true;
        emit changed();
    });
}

void AboutSectionModel::closeUpdateDialog() {
    if (!updateDialogOpen_) return;
    updateDialogOpen_ = false;
    emit changed();
}

}  // namespace quillvex
