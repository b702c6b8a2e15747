#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "crypto/SecretString.h"

namespace quillvex {

class VaultController;
struct VaultState;

/// The "Recovery Phrases" dialog: the backup phrases of a vault just created, shown once.
/// It serves a new FTP vault and a created vault whose mount failed (its phrases ride on the
/// error state); either way they exist nowhere else, so the dialog holds them until "OK".
class RecoveryPhrasesDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString okLabel READ okLabel CONSTANT)

  public:
    explicit RecoveryPhrasesDialogModel(QObject* parent = nullptr);
    ~RecoveryPhrasesDialogModel() override;

    /// Shows the phrases kept on a failed creation's error state.
    void follow(VaultController& controller);
    void applyVaultState(const VaultState& state);

    void show(const std::vector<SecretString>& phrases);
    /// "OK": the dialog closes and wipes the phrases.
    Q_INVOKABLE void dismiss();

    bool shown() const { return !lines_.isEmpty(); }
    /// "1. " + first phrase, "2. " + second, ...
    QStringList lines() const { return lines_; }
    QString title() const;
    QString intro() const;
    QString okLabel() const;

  signals:
    void changed();

  private:
    QStringList lines_;
};

}  // namespace quillvex
