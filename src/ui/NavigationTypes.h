#pragma once

#include <QObject>
#include <QString>

namespace quillvex {

/// The main window's navigation: which content the main area shows, and which section the
/// settings screen shows. Registered with QML as `ActiveView` and `SettingsSection`.
namespace navigation {
Q_NAMESPACE

/// In sidebar order.
enum class ActiveView { dashboard, recovery, settings };
Q_ENUM_NS(ActiveView)

/// In the order of the settings navigation; the settings screen opens on `general`.
enum class SettingsSection { general, system, ransomware, diagnostics, recovery, about };
Q_ENUM_NS(SettingsSection)

/// "ActiveView." + value name, e.g. "ActiveView.dashboard".
QString textForm(ActiveView view);
/// "SettingsSection." + value name, e.g. "SettingsSection.about".
QString textForm(SettingsSection section);

}  // namespace navigation

using navigation::ActiveView;
using navigation::SettingsSection;

}  // namespace quillvex
