#include "NodeArena.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vorn::dom {

namespace {
constexpr size_t kChunkSize = 64 * 1024;  // also the chunks' alignment, so a pointer finds its chunk
constexpr size_t kAlign = alignof(std::max_align_t);
}  // namespace

// The live count is the number of objects carved from the chunk and not yet given back, plus kHeld while
// the chunk is an arena's current one: frees may then come before the carved objects are counted in.
struct NodeArena::Chunk {
    std::atomic<size_t> live;
};

namespace {
constexpr size_t kHeader = (sizeof(std::atomic<size_t>) + kAlign - 1) / kAlign * kAlign;
constexpr size_t kHeld = size_t(1) << 48;
}  // namespace

void NodeArena::Retire() {
    if (m_chunk == nullptr) return;
    // live + carved - kHeld, without wrapping below zero on the way.
    m_chunk->live.fetch_add(m_carved, std::memory_order_relaxed);
    Release(m_chunk, kHeld);
    m_chunk = nullptr;
    m_carved = 0;
}

NodeArena::~NodeArena() { Retire(); }

void* NodeArena::Allocate(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every node is its own heap block, so a use after free is caught.
    (void)n;
    return nullptr;
#endif
    n = (n + kAlign - 1) / kAlign * kAlign;
    if (n > kMaxObject) return nullptr;
    if (m_chunk == nullptr || static_cast<size_t>(m_end - m_next) < n) {
        void* mem = std::aligned_alloc(kChunkSize, kChunkSize);
        if (mem == nullptr) return nullptr;
        Retire();
        m_chunk = static_cast<Chunk*>(mem);
        new (&m_chunk->live) std::atomic<size_t>(kHeld);
        m_next = static_cast<char*>(mem) + kHeader;
        m_end = static_cast<char*>(mem) + kChunkSize;
    }
    void* p = m_next;
    m_next += n;
    ++m_carved;
    return p;
}

void* NodeArena::ChunkOf(void* p) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kChunkSize) - 1));
}

void NodeArena::Release(void* chunk, size_t count) {
    auto* c = static_cast<Chunk*>(chunk);
    if (c->live.fetch_sub(count, std::memory_order_acq_rel) == count) std::free(chunk);
}

}  // namespace vorn::dom
