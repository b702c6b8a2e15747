#pragma once

#include "support/QtTestApp.h"

namespace quillvex {

/// The application object the view models post their results to.
inline void ensureQtApplication() {
    qtTestApp();
}

}  // namespace quillvex
