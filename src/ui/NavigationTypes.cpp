#include "ui/NavigationTypes.h"

#include <QMetaEnum>

namespace quillvex::navigation {
namespace {

// The enum's own name and value name, so the text form can never drift from the code.
template <typename Enum>
QString enumTextForm(Enum value) {
    const QMetaEnum meta = QMetaEnum::fromType<Enum>();
    return QString::fromLatin1(meta.name()) + QLatin1Char('.') +
           QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

}  // namespace

QString textForm(ActiveView view) {
    return enumTextForm(view);
}
QString textForm(SettingsSection section) {
    return enumTextForm(section);
}

}  // namespace quillvex::navigation
