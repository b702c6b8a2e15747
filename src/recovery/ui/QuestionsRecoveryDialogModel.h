#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <string>

#include "recovery/AnswerKeyMaterial.h"
#include "recovery/SecurityQuestions.h"
#include "recovery/ui/BackgroundWork.h"

namespace quillvex {

/// The set-up dialog of recovery by security questions and the deactivation of the settings
/// card. Owned by the settings screen: the operations finish after the dialog has closed, and
/// their notices appear only while the settings screen (this object's owner) still exists.
class QuestionsRecoveryDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString emailLabel READ emailLabel CONSTANT)
    Q_PROPERTY(QStringList questionLabels READ questionLabels CONSTANT)
    Q_PROPERTY(QStringList answerLabels READ answerLabels CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    Q_PROPERTY(QStringList questionCatalogue READ questionCatalogue CONSTANT)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(QList<int> questionIndexes READ questionIndexes NOTIFY formChanged)
    Q_PROPERTY(QStringList answers READ answers NOTIFY formChanged)

  public:
    /// Blocking operations of the vault service; both run on a worker thread.
    struct Services {
        std::function<void(const std::string& email, const SecurityQuestionTexts& questions,
                           const SecurityAnswers& answers)>
            configureQuestionsRecovery;
        std::function<void()> disableQuestionsRecovery;
    };

    explicit QuestionsRecoveryDialogModel(Services services, QObject* parent = nullptr);
    ~QuestionsRecoveryDialogModel() override;

    QString title() const;
    QString explanation() const;
    QString emailLabel() const;
    QStringList questionLabels() const;
    QStringList answerLabels() const;
    QString cancelLabel() const;
    QString saveLabel() const;
    QStringList questionCatalogue() const;

    QString email() const { return email_; }
    void setEmail(const QString& email);
    /// The catalogue entry chosen in each slot.
    QList<int> questionIndexes() const;
    Q_INVOKABLE void chooseQuestion(int slot, int catalogueIndex);
    QStringList answers() const { return answers_; }
    Q_INVOKABLE void setAnswer(int slot, const QString& answer);

    /// The dialog opens anew each time: questions 1, 2 and 3 preset, every field empty.
    Q_INVOKABLE void reset();
    /// "Save Setup": refuses an incomplete form with a notice and keeps the dialog open;
    /// otherwise asks to close the dialog and then sets recovery up.
    Q_INVOKABLE void saveSetup();
    /// "DEACTIVATE RECOVERY" of the settings card, without confirmation.
    Q_INVOKABLE void deactivateRecovery();

  signals:
    void formChanged();
    /// The dialog is to close (before the set-up runs).
    void closeRequested();
    /// The settings screen is to read the recovery status again.
    void settingsRefreshRequested();
    /// A transient notice at the bottom of the window, green or in the error colour.
    void noticeRequested(const QString& text, bool isError);

  private:
    Services services_;
    BackgroundWork work_;

    QString email_;
    std::array<int, 3> questionIndexes_{0, 1, 2};
    QStringList answers_{QString(), QString(), QString()};
};

}  // namespace quillvex
