#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace quillvex {

/// Lets operations on vault paths take turns where they overlap. A claim names a path alone
/// or a path with everything below it, for reading (shared) or changing (exclusive). Claims
/// overlap when one's path equals the other's, or lies below a subtree claim's path.
/// An operation takes all its claims at once, so claims never deadlock.
class PathClaims {
  public:
    enum class Scope { Path, Subtree };
    enum class Mode { Shared, Exclusive };

    struct Claim {
        std::string path;
        Scope scope = Scope::Path;
        Mode mode = Mode::Exclusive;
    };

    /// Held claims; released when destroyed.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        void release();

      private:
        friend class PathClaims;
        PathClaims* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    /// Blocks until no held claim overlaps any of `claims`, then holds them.
    Hold acquire(std::vector<Claim> claims);

    static bool overlap(const Claim& a, const Claim& b);

  private:
    struct Entry {
        std::uint64_t id;
        std::vector<Claim> claims;
    };

    bool conflicts(const std::vector<Claim>& claims) const;
    void release(std::uint64_t id);

    std::mutex mutex_;
    std::condition_variable released_;
    std::list<Entry> held_;
    std::uint64_t nextId_ = 1;
};

}  // namespace quillvex
