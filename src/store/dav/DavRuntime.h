#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace quillvex {

/// The server's threads: a few network threads running the sockets, and a pool of workers
/// running the blocking store operations, so a slow request never stalls the network.
/// Joined when destroyed.
class DavRuntime {
  public:
    DavRuntime(unsigned networkThreads, unsigned workerThreads);
    ~DavRuntime();
    DavRuntime(const DavRuntime&) = delete;
    DavRuntime& operator=(const DavRuntime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::thread_pool& workers() { return workers_; }

  private:
    void runNetwork();

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::thread> networkThreads_;
    boost::asio::thread_pool workers_;
};

}  // namespace quillvex
