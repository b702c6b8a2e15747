#include "store/dav/DavRuntime.h"

#include <algorithm>

namespace quillvex {

DavRuntime::DavRuntime(unsigned networkThreads, unsigned workerThreads)
    : work_(io_.get_executor()), workers_(std::max(1u, workerThreads)) {
    for (unsigned i = 0; i < std::max(1u, networkThreads); ++i) {
        networkThreads_.emplace_back([this] { io_.run(); });
    }
}

DavRuntime::~DavRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : networkThreads_) thread.join();
    workers_.join();
}

}  // namespace quillvex
