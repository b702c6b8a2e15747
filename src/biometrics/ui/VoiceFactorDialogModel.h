#pragma once

#include "biometrics/ui/FactorDialogModel.h"

namespace quillvex {

/// The voice dialog: one road, pick a recording (wav, mp3 or m4a) and enroll or verify its
/// signature. Opening starts nothing.
class VoiceFactorDialogModel : public FactorDialogModel {
    Q_OBJECT

  public:
    VoiceFactorDialogModel(DialogMode mode, FactorDialogServices services,
                           QObject* parent = nullptr);

    /// A dialog for the application, in verification mode when a voice is enrolled.
    static VoiceFactorDialogModel* createForApplication(QObject* parent = nullptr);
    /// A dialog for the application in the mode its opener chose.
    static VoiceFactorDialogModel* createForApplication(DialogMode mode, QObject* parent);
    /// Whether `file` has the extension of an accepted recording (wav, mp3, m4a; any case).
    static bool isRecording(const std::filesystem::path& file);

    QString iconName() const override;
    /// Once a recording is chosen its icon stays green, even beside an error.
    bool iconShowsError() const override;

  protected:
    EmbedFunction embedFunction() const override;
    Verdict compare(const Embedding& fresh, const Embedding& stored) const override;
    /// The picker offers only recordings; a path typed past its filter is held to the same rule.
    bool acceptsFile(const std::filesystem::path& file) const override;
};

}  // namespace quillvex
