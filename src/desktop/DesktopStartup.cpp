#include "desktop/DesktopStartup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <mutex>

#include "desktop/AppRoot.h"
#include "desktop/AppServices.h"
#include "desktop/ApplicationFonts.h"
#include "desktop/QtTrayIcon.h"
#include "desktop/QtWindowManager.h"
#include "desktop/SystemLook.h"
#include "platform/ApplicationFolders.h"
#include "platform/RunAtStartup.h"
#include "profile/PreferencesStore.h"
#include "shell/ui/ShellTexts.h"
#include "ui/NavigationTypes.h"

namespace quillvex {
namespace {

constexpr const char* kModuleUri = "Quillvex.App";
// The objects behind the singletons of the current start-up. AppRoot is filled once it exists;
// the main screen, the first view to ask for it, is loaded only after that.
SystemLook* gLook = nullptr;
AppRoot* gRoot = nullptr;

template <typename T>
QObject* provide(T* object) {
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

/// Once per process: the types are looked up through the pointers above at each start-up.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterSingletonType<SystemLook>(
            kModuleUri, 1, 0, "SystemLook",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return provide(gLook); });
        qmlRegisterSingletonType<AppRoot>(
            kModuleUri, 1, 0, "AppRoot",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return provide(gRoot); });
        qmlRegisterUncreatableMetaObject(navigation::staticMetaObject, kModuleUri, 1, 0,
                                         "Navigation", "Navigation holds enumerations only");
    });
}

}  // namespace

DesktopStartup::DesktopStartup(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (options_.assetsFolder.isEmpty()) options_.assetsFolder = defaultAssetsFolder();
    firstShow_.setSingleShot(true);
    firstShow_.setInterval(0);
}

DesktopStartup::~DesktopStartup() {
    // The views go before the models they are bound to.
    engine_.clearSingletons();
    const auto objects = engine_.rootObjects();
    for (QObject* object : objects) delete object;
    root_.reset();
    gRoot = nullptr;
    gLook = nullptr;
}

QString DesktopStartup::defaultAssetsFolder() {
    // UTF-16 both ways, so a folder name outside the local code page survives on Windows.
    const auto folders = ApplicationFolders::forExecutableIn(
        QCoreApplication::applicationDirPath().toStdU16String());
    return QString::fromStdU16String(folders.assets().u16string());
}

bool DesktopStartup::run() {
    if (!prepareWindow()) return false;
    setUpRunAtStartup();

    std::shared_ptr<PreferencesStore> preferences;
    try {
        preferences = PreferencesStore::instance();
    } catch (const std::exception& failure) {
        firstShow_.stop();
        error_ = QStringLiteral("Quillvex cannot start: its preferences could not be opened. ") +
                 QString::fromUtf8(failure.what());
        return false;
    }

    services_ = std::make_unique<AppServices>(preferences);
    AppRoot::Parts parts;
    parts.services = services_.get();
    parts.window = windowManager_.get();
    parts.tray = std::make_shared<QtTrayIcon>();
    parts.runAtStartup = runAtStartup_;
    parts.assetsFolder = options_.assetsFolder.toStdString();
    parts.driverDownloadAddress = options_.driverDownloadAddress;
    root_ = std::make_unique<AppRoot>(std::move(parts));
    gRoot = root_.get();

    QObject* window = engine_.rootObjects().first();
    window->setProperty("ready", true);
    return true;
}

void DesktopStartup::bringToFront() {
    if (!windowManager_) return;
    windowManager_->show();
    windowManager_->focus();
}

bool DesktopStartup::prepareWindow() {
    // The style is fixed for the process once the first view has loaded.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    look_ = std::make_unique<SystemLook>(ApplicationFonts::load(options_.assetsFolder));
    gLook = look_.get();
    registerTypes();
    // Before the window exists: the desktop shell then matches it to the installed launcher
    // entry (its name and icon) on Wayland as on X11.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLVEX_DESKTOP_ID));
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillvex/AppWindow.qml")));
    auto* window = engine_.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    if (!window) {
        error_ = QStringLiteral("Quillvex cannot start: its window could not be created.");
        return false;
    }
    // The text the operating system shows for the application in its task switcher.
    window->setTitle(QString::fromUtf8(shelltexts::kApplicationTitle));
    windowManager_ = std::make_unique<QtWindowManager>(window);
    windowManager_->prepare();
    // Shown from the event loop, while the rest of start-up goes on.
    connect(&firstShow_, &QTimer::timeout, this, [this] { windowManager_->showFirstTime(); });
    firstShow_.start();
    return true;
}

void DesktopStartup::setUpRunAtStartup() {
    try {
        runAtStartup_ = std::make_shared<RunAtStartup>(makeRunAtStartupStore());
        runAtStartup_->setup(QCoreApplication::applicationName().toStdString(),
                             QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception&) {
        // Start-up goes on without it; the settings switch then reads "off" and cannot change.
        if (!runAtStartup_) runAtStartup_ = std::make_shared<RunAtStartup>(nullptr);
    }
}

}  // namespace quillvex
