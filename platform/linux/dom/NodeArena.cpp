#include "NodeArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace vorn::dom {

namespace {
// Also the chunks' alignment, so a pointer finds its chunk. A chunk is mapped from the system on its
// own, in the size of a huge page, and unmapped when its last node goes: a document's memory goes back
// to the system with the document. Only touched pages are resident, except that an arena's chunks
// after its first kSmallChunks ask for huge pages, so a large document is faulted in with few faults.
constexpr size_t kChunkSize = 2 * 1024 * 1024;
constexpr unsigned kSmallChunks = 4;

// kChunkSize bytes aligned to kChunkSize: twice that is mapped and the ends beside the aligned middle
// unmapped again. Null when memory runs out.
void* MapChunk(bool hugePages) {
    void* mem = ::mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    const uintptr_t aligned = (start + kChunkSize - 1) & ~(uintptr_t(kChunkSize) - 1);
    if (aligned > start) ::munmap(mem, aligned - start);
    if (aligned + kChunkSize < start + 2 * kChunkSize)
        ::munmap(reinterpret_cast<void*>(aligned + kChunkSize), start + 2 * kChunkSize - aligned - kChunkSize);
    void* chunk = reinterpret_cast<void*>(aligned);
    if (hugePages) ::madvise(chunk, kChunkSize, MADV_HUGEPAGE);  // a hint; the chunk works without
    return chunk;
}
}  // namespace

// The live count is the number of objects carved from the chunk and not yet given back, plus kHeld while
// the chunk is an arena's current one: frees may then come before the carved objects are counted in.
struct NodeArena::Chunk {
    std::atomic<size_t> live;
};

namespace {
constexpr size_t kHeader = (sizeof(std::atomic<size_t>) + NodeArena::kAlign - 1) / NodeArena::kAlign * NodeArena::kAlign;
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
        void* mem = MapChunk(m_chunks >= kSmallChunks);
        ++m_chunks;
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
    if (c->live.fetch_sub(count, std::memory_order_acq_rel) == count) ::munmap(chunk, kChunkSize);
}

}  // namespace vorn::dom
