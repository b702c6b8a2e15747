/*
 * Holds the dialog's open flag and answers its texts for one driver. Showing and closing only flip
 * the flag and signal the view, and downloading emits the address given at construction.
 */
#include "shell/ui/DriverDialogModel.h"

#include "shell/ui/ShellTexts.h"

namespace quillvex {
namespace {

// Every value other than WinFsp gets the FUSE wording.
QString text(DriverDialogModel::Driver driver, const char* winFsp, const char* fuse) {
    return QString::fromUtf8(driver == DriverDialogModel::Driver::WinFsp ? winFsp : fuse);
}

}  // namespace

// The driver must stay fixed after this, because the texts are CONSTANT properties and a view
// would not read them again.
DriverDialogModel::DriverDialogModel(Driver driver, QUrl downloadAddress, QObject* parent)
    : QObject(parent), driver_(driver), downloadAddress_(std::move(downloadAddress)) {}

DriverDialogModel::Driver DriverDialogModel::platformDriver() {
#ifdef _WIN32
    return Driver::WinFsp;
#else
    return Driver::Fuse;
#endif
}

void DriverDialogModel::show() {
    // The start-up check and a vault error can both ask for the dialog; the second request changes
    // and signals nothing.
    if (open_) return;
    open_ = true;
    emit openChanged();
}

void DriverDialogModel::close() {
    if (!open_) return;
    open_ = false;
    emit openChanged();
}

void DriverDialogModel::download() {
    emit openUrlRequested(downloadAddress_);
}

QString DriverDialogModel::title() const {
    return text(driver_, shelltexts::kWinFspTitle, shelltexts::kFuseTitle);
}
QString DriverDialogModel::requirement() const {
    return text(driver_, shelltexts::kWinFspRequires, shelltexts::kFuseRequires);
}
QString DriverDialogModel::consequence() const {
    return text(driver_, shelltexts::kWinFspWithout, shelltexts::kFuseWithout);
}
QString DriverDialogModel::closeLabel() const {
    return QString::fromUtf8(shelltexts::kCloseLabel);
}
QString DriverDialogModel::downloadLabel() const {
    return text(driver_, shelltexts::kWinFspDownload, shelltexts::kFuseDownload);
}

}  // namespace quillvex
