#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "recovery/QuestionsRecoveryStatus.h"

namespace quillvex {

class NoticeCenter;
class QuestionsRecoveryDialogModel;

/// The recovery card of the settings screen: whether recovery by security questions is set
/// up for the vault folder (read from vault.json each time the card is drawn anew), and its
/// one button, which deactivates at once or opens the set-up dialog.
class RecoveryCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString sendingWarning READ sendingWarning CONSTANT)
    Q_PROPERTY(QObject* dialog READ dialog CONSTANT)

  public:
    /// Reads vault.json of the configured folder; a missing or unreadable file is "not set up".
    using ReadStatus = std::function<QuestionsRecoveryStatus()>;

    /// `dialog` runs the set-up and the deactivation (adopted when it has no parent); its
    /// notices go to `notices`. `codesCanBeSent`: whether the e-mail service that carries the
    /// recovery code is configured for this application.
    RecoveryCardModel(ReadStatus readStatus, QuestionsRecoveryDialogModel* dialog,
                      NoticeCenter& notices, bool codesCanBeSent, QObject* parent = nullptr);

    QString heading() const;
    QString title() const;
    bool active() const { return status_.enabled; }
    QString badge() const;
    QString text() const;
    QString buttonText() const;
    /// Empty, or why recovery by questions cannot work here: shown before it is needed, while
    /// it is set up or active.
    QString sendingWarning() const;
    QObject* dialog() const;

    /// Reads the status again.
    Q_INVOKABLE void refresh();
    /// "DEACTIVATE RECOVERY" or "CONFIGURE RECOVERY".
    Q_INVOKABLE void press();

  signals:
    void changed();
    /// The set-up dialog is to open, with its fields reset.
    void dialogRequested();

  private:
    ReadStatus readStatus_;
    QuestionsRecoveryDialogModel* dialog_;
    QuestionsRecoveryStatus status_;
    bool codesCanBeSent_;
};

}  // namespace quillvex
