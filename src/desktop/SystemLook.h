#pragma once

#include <QObject>
#include <QString>

#include "desktop/ApplicationFonts.h"

namespace quillvex {

/// What the views need of the system's look: whether the operating system asks for a dark or
/// a light scheme (the application has no setting of its own, so it reads the system palette
/// and follows its changes), and the loaded font families. QML reads it as `SystemLook`.
class SystemLook : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

  public:
    explicit SystemLook(ApplicationFonts fonts, QObject* parent = nullptr);

    bool dark() const { return dark_; }
    QString textFamily() const { return fonts_.textFamily; }
    QString iconFamily() const { return fonts_.iconFamily; }

  signals:
    void darkChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update();

    ApplicationFonts fonts_;
    bool dark_ = false;
};

}  // namespace quillvex
