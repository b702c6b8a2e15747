/*
 * Opens a native library and looks up its exports, with the Windows loader or with dlopen and
 * dlsym. The constructor throws unless it gets a handle, so symbol can rely on one. The path is
 * kept to name the library in errors.
 */
#include "biometrics/SharedLibrary.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quillvex {

#ifdef _WIN32

SharedLibrary::SharedLibrary(const std::filesystem::path& file) : file_(file) {
    // Search the library's own folder for its dependencies, not the current directory.
    handle_ = ::LoadLibraryExW(file.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle_) {
        throw std::runtime_error("Unable to load library " + file.string() + " (error " +
                                 std::to_string(::GetLastError()) + ")");
    }
}

void* SharedLibrary::symbol(const std::string& name) const {
    auto* address =
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
    if (!address) throw std::runtime_error("Library " + file_.string() + " lacks " + name);
    return address;
}

#else

// RTLD_NOW resolves undefined functions at once, so a missing one fails here rather than at its
// first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
SharedLibrary::SharedLibrary(const std::filesystem::path& file) : file_(file) {
    // RTLD_NODELETE keeps the code mapped for good, see the class comment.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        // dlerror clears the message as it returns it, so it is called once and the result kept.
        const char* reason = ::dlerror();
        throw std::runtime_error("Unable to load library " + file.string() + ": " +
                                 (reason ? reason : "unknown reason"));
    }
}

void* SharedLibrary::symbol(const std::string& name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name.c_str());
    if (!address) throw std::runtime_error("Library " + file_.string() + " lacks " + name);
    return address;
}

#endif

}  // namespace quillvex
