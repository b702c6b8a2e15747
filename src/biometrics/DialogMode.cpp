/*
 * Chooses the mode solely by the key's presence; the stored text is not parsed here.
 */
#include "biometrics/DialogMode.h"

#include "profile/PreferencesStore.h"

namespace quillvex {

DialogMode dialogModeFor(const PreferencesStore& preferences, std::string_view embeddingKey) {
    return preferences.contains(embeddingKey) ? DialogMode::verification : DialogMode::enrollment;
}

}  // namespace quillvex
