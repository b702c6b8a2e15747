#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string_view>

#include "recovery/ui/BackgroundWork.h"

namespace quillvex {

class NoticeCenter;

/// The vault password card of the settings screen: "Change password" opens a dialog with the
/// current password and the new one twice. The new one must pass the creation's rules; the
/// change seals the password's share again, so the master key, the other factors and the
/// backup phrases stay as they are.
class PasswordCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

  public:
    /// Blocking (two key derivations): true when `current` opened the vault and the password
    /// is now `next`; false when `current` does not open it. Throws when the change cannot be
    /// written; nothing is changed then.
    using ChangePassword = std::function<bool(std::string_view current, std::string_view next)>;

    PasswordCardModel(ChangePassword change, NoticeCenter& notices, QObject* parent = nullptr);

    QString heading() const;
    QString text() const;
    QString buttonText() const;
    QVariantMap texts() const;
    bool dialogOpen() const { return dialogOpen_; }
    bool busy() const { return busy_; }
    QString error() const { return error_; }

    /// "Change password"
    Q_INVOKABLE void open();
    Q_INVOKABLE void cancel();
    /// The dialog's "Change"; checks the new password first, then changes it in the
    /// background.
    Q_INVOKABLE void submit(const QString& current, const QString& next,
                            const QString& confirmation);

  signals:
    void changed();

  private:
    void fail(const QString& message);

    ChangePassword change_;
    NoticeCenter& notices_;
    bool dialogOpen_ = false;
    bool busy_ = false;
    QString error_;
    BackgroundWork work_;
};

}  // namespace quillvex
