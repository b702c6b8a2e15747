#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

/// The about section: what the application is and which version runs, the product page,
/// the update check and "QUIT APP". The update check contacts nothing: after a short pause
/// it reports that this version is the latest. Destroyed with the settings screen, so a
/// check still pausing then shows no dialog.
class AboutSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString badge READ badge CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString pageAddress READ pageAddress CONSTANT)
    Q_PROPERTY(QString quitText READ quitText CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString checkButtonText READ checkButtonText NOTIFY changed)
    Q_PROPERTY(bool updateDialogOpen READ updateDialogOpen NOTIFY changed)
    Q_PROPERTY(QString updateDialogTitle READ updateDialogTitle CONSTANT)
    Q_PROPERTY(QString updateDialogText READ updateDialogText CONSTANT)
    Q_PROPERTY(QString okText READ okText CONSTANT)

  public:
    static constexpr std::chrono::milliseconds kUpdateCheckPause{1200};

    /// Opens an address in the default browser; false or an error when it could not.
    using OpenAddress = std::function<bool(const QUrl&)>;

    AboutSectionModel(QUrl pageAddress, OpenAddress openAddress,
                      std::shared_ptr<StepScheduler> scheduler, QObject* parent = nullptr);

    QString title() const;
    QString badge() const;
    QString versionText() const;
    QString description() const;
    QString pageAddress() const { return pageAddress_.toString(); }
    QString quitText() const;
    bool checking() const { return checking_; }
    QString checkButtonText() const;
    bool updateDialogOpen() const { return updateDialogOpen_; }
    QString updateDialogTitle() const;
    QString updateDialogText() const;
    QString okText() const;

    /// The link: opens the product page; every failure is ignored.
    Q_INVOKABLE void openPage();
    /// "CHECK FOR UPDATES"; ignored while a check runs (the button is disabled then).
    Q_INVOKABLE void checkForUpdates();
    /// "OK" of the update dialog.
    Q_INVOKABLE void closeUpdateDialog();
    /// "QUIT APP".
    Q_INVOKABLE void quit() { emit quitRequested(); }

  signals:
    void changed();
    void quitRequested();

  private:
    QUrl pageAddress_;
    OpenAddress openAddress_;
    GuardedSteps steps_;
    bool checking_ = false;
    bool updateDialogOpen_ = false;
};

}  // namespace quillvex
