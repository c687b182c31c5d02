#include "BlockCache.h"

namespace vorn::com::detail {

static_assert(sizeof(FreeBlock) <= kBlockGranule, "a cached block links through itself");

namespace {

void DrainCache(ThreadCache& cache) {
    for (size_t c = 0; c < kBlockClasses; ++c) {
        for (FreeBlock* b = cache.head[c]; b != nullptr;) {
            FreeBlock* next = b->next;
            std::free(b);
            b = next;
        }
        cache.head[c] = nullptr;
        cache.count[c] = 0;
    }
}

struct Reaper {
    Reaper() { TheThreadCache().state = ThreadCache::kLive; }
    ~Reaper() {
        ThreadCache& cache = TheThreadCache();
        DrainCache(cache);
        cache.state = ThreadCache::kGone;  // blocks freed later on this thread go straight to free
    }
};

}  // namespace

void GiveSlow(size_t cls, void* block) noexcept {
    ThreadCache& cache = TheThreadCache();
    if (VORN_BLOCK_CACHE && cache.state == ThreadCache::kFresh) {
        thread_local Reaper reaper;  // made once per thread; its destructor runs when the thread ends
    }
    if (cache.state != ThreadCache::kLive || cache.count[cls] >= kMaxCached) {
        std::free(block);
        return;
    }
    auto* b = static_cast<FreeBlock*>(block);
    b->next = cache.head[cls];
    cache.head[cls] = b;
    ++cache.count[cls];
}

}  // namespace vorn::com::detail
