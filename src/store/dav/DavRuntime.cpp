#include "store/dav/DavRuntime.h"

#include <algorithm>
#include <exception>

namespace quillvex {

DavRuntime::DavRuntime(unsigned networkThreads, unsigned workerThreads)
    : work_(io_.get_executor()), workers_(std::max(1u, workerThreads)) {
    for (unsigned i = 0; i < std::max(1u, networkThreads); ++i) {
        networkThreads_.emplace_back([this] { runNetwork(); });
    }
}

void DavRuntime::runNetwork() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception&) {
            // A handler that throws (for example no memory for a huge announced body) loses
            // its connection, which unwinding has released; the server goes on serving.
        }
    }
}

DavRuntime::~DavRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : networkThreads_) thread.join();
    workers_.join();
}

}  // namespace quillvex
