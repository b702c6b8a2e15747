/*
 * Keeps a list of held claims under one mutex: acquire sleeps until its claims clash with no
 * entry, then records them under a fresh id. The returned Hold carries that id back to release,
 * which drops the entry and wakes the waiters. A Hold points at its PathClaims, which must
 * therefore outlive it.
 */
#include "store/PathClaims.h"

#include <algorithm>
#include <utility>

namespace quillvex {
namespace {

/// Whether `path` is `root` or lies below it.
bool within(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    // The '/' test keeps siblings apart: "/ab" starts with "/a" but has 'b' at index 2, so it
    // isn't below it.
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

PathClaims::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

PathClaims::Hold& PathClaims::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

PathClaims::Hold::~Hold() {
    release();
}

void PathClaims::Hold::release() {
    // Clearing owner_ first makes a second release, or the destructor after one, do nothing.
    if (owner_ != nullptr) std::exchange(owner_, nullptr)->release(id_);
}

bool PathClaims::overlap(const Claim& a, const Claim& b) {
    if (a.mode == Mode::Shared && b.mode == Mode::Shared) return false;
    if (a.path == b.path) return true;
    return (a.scope == Scope::Subtree && within(b.path, a.path)) ||
           (b.scope == Scope::Subtree && within(a.path, b.path));
}

bool PathClaims::conflicts(const std::vector<Claim>& claims) const {
    for (const Entry& entry : held_) {
        for (const Claim& mine : claims) {
            for (const Claim& theirs : entry.claims) {
                if (overlap(mine, theirs)) return true;
            }
        }
    }
    return false;
}

PathClaims::Hold PathClaims::acquire(std::vector<Claim> claims) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !conflicts(claims); });
    Hold hold;
    hold.owner_ = this;
    hold.id_ = nextId_++;
    held_.push_back({hold.id_, std::move(claims)});
    return hold;
}

void PathClaims::release(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        held_.remove_if([id](const Entry& entry) { return entry.id == id; });
    }
    // Wakes every waiter, since one release may unblock several and a single woken one might still
    // conflict.
    released_.notify_all();
}

}  // namespace quillvex
