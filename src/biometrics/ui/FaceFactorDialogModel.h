#pragma once

#include <memory>

#include "biometrics/ui/FactorDialogModel.h"

namespace quillvex {

class FaceEmbedder;
class NativeHost;

/// The face dialog. Opening starts the model load and, right after, a Windows Hello attempt;
/// when that does not succeed the photo road stays open. A successful Windows Hello check
/// enrolls the one-value embedding [1.0] in enrollment mode.
class FaceFactorDialogModel : public FactorDialogModel {
    Q_OBJECT

  public:
    /// `nativeHost` is where Windows Hello is asked: none where the platform has no Windows
    /// Hello, and the dialog then goes straight to the photo.
    FaceFactorDialogModel(DialogMode mode, FactorDialogServices services,
                          std::shared_ptr<NativeHost> nativeHost,
                          std::shared_ptr<FaceEmbedder> embedder, QObject* parent = nullptr);

    /// A dialog for the application, in verification mode when a face is enrolled.
    static FaceFactorDialogModel* createForApplication(QObject* parent = nullptr);
    /// A dialog for the application in the mode its opener chose.
    static FaceFactorDialogModel* createForApplication(DialogMode mode, QObject* parent);

    QString iconName() const override;

    /// `host` where the platform has Windows Hello, else none.
    static std::shared_ptr<NativeHost> windowsHelloHost(std::shared_ptr<NativeHost> host);

    /// Starts the model load and schedules the Windows Hello attempt, if any; once per dialog.
    void start() override;

  protected:
    EmbedFunction embedFunction() const override;
    Verdict compare(const Embedding& fresh, const Embedding& stored) const override;

  private:
    void attemptWindowsHello();
    void windowsHelloAnswered(bool verified);

    std::shared_ptr<NativeHost> nativeHost_;
    std::shared_ptr<FaceEmbedder> embedder_;
    bool started_ = false;
};

}  // namespace quillvex
