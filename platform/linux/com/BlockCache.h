// A per-thread cache of freed small heap blocks, as the system's BSTR cache: short BSTRs, _bstr_t
// holders and the DOM's attribute maps and nodes are made and dropped for every call, so each thread
// keeps a few freed blocks per size class for the next. A block is a plain malloc block of its class's
// full size: it may be freed, or cached again, on any thread. A thread's cached blocks are freed when
// the thread ends. With AddressSanitizer every block goes straight back to free, so a use after free is
// still caught.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VORN_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_BLOCK_CACHE 0
#endif
#endif
#ifndef VORN_BLOCK_CACHE
#define VORN_BLOCK_CACHE 1
#endif

namespace vorn::com {

constexpr size_t kBlockGranule = 16;
constexpr size_t kBlockClasses = 16;  // blocks of up to kBlockGranule * kBlockClasses bytes are cached

// The class of a block of the given size; kBlockClasses when it is too large to cache.
constexpr size_t BlockClass(size_t bytes) {
    const size_t c = (bytes + kBlockGranule - 1) / kBlockGranule - 1;
    return c < kBlockClasses ? c : kBlockClasses;
}

namespace detail {

struct FreeBlock {
    FreeBlock* next;
};

constexpr unsigned kMaxCached = 32;  // blocks kept per class and thread

// Trivial, so a thread reaches it without an initialisation check; a reaper made on the thread's first
// cached block frees its blocks when the thread ends.
struct ThreadCache {
    FreeBlock* head[kBlockClasses];
    unsigned count[kBlockClasses];
    enum : unsigned char { kFresh, kLive, kGone } state;
};

inline ThreadCache& TheThreadCache() {
    static thread_local ThreadCache cache;
    return cache;
}

// Registers the reaper on a thread's first cached block; after it has run, blocks go to free.
void GiveSlow(size_t cls, void* block) noexcept;

}  // namespace detail

// A block of class cls (below kBlockClasses) at the class's full size: a cached one, else a new one.
// Null when memory runs out.
inline void* TakeBlock(size_t cls) noexcept {
#if VORN_BLOCK_CACHE
    detail::ThreadCache& cache = detail::TheThreadCache();
    if (detail::FreeBlock* b = cache.head[cls]) {
        cache.head[cls] = b->next;
        --cache.count[cls];
        return b;
    }
#endif
    return std::malloc((cls + 1) * kBlockGranule);
}

// Gives back a block of class cls that TakeBlock made.
inline void GiveBlock(size_t cls, void* block) noexcept {
#if VORN_BLOCK_CACHE
    detail::ThreadCache& cache = detail::TheThreadCache();
    if (cache.state == detail::ThreadCache::kLive && cache.count[cls] < detail::kMaxCached) {
        auto* b = static_cast<detail::FreeBlock*>(block);
        b->next = cache.head[cls];
        cache.head[cls] = b;
        ++cache.count[cls];
        return;
    }
    detail::GiveSlow(cls, block);
#else
    (void)cls;
    std::free(block);
#endif
}

}  // namespace vorn::com
