#include "NodeArena.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORN_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define VORN_ARENA_ASAN 1
#endif
#endif
#ifndef VORN_ARENA_ASAN
#define VORN_ARENA_ASAN 0
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace vorn::dom {

namespace {
// Also the chunks' alignment, so a pointer finds its chunk. A chunk is mapped from the system on its
// own, in the size of a huge page, and unmapped when its last node goes: a document's memory goes back
// to the system with the document. Only touched pages are resident, except in a chunk that asks for
// huge pages (see NodeArena.h), which is faulted in with one fault.
constexpr size_t kChunkSize = NodeArena::kChunkSize;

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

#if VORN_ARENA_ASAN
// Each object is preceded by its size (in a poisoned word) and followed by a poisoned red zone; the
// shadow memory works in 8-byte granules, so both are whole granules.
constexpr size_t kGranule = 8;
constexpr size_t kSizeWord = 16;
constexpr size_t kRedZone = 16;
static_assert(kHeader % kGranule == 0 && NodeArena::kAlign <= kSizeWord);

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
#endif
}  // namespace

void NodeArena::Retire() {
    if (m_chunk == nullptr) return;
    m_allocated += static_cast<size_t>(m_next - m_chunkStart);
    m_next = m_end = m_chunkStart = nullptr;
    // live + carved - kHeld, without wrapping below zero on the way.
    m_chunk->live.fetch_add(m_carved, std::memory_order_relaxed);
    Release(m_chunk, kHeld);
    m_chunk = nullptr;
    m_carved = 0;
}

NodeArena::~NodeArena() { Retire(); }

bool NodeArena::HugeDue() const {
    if (!m_told) return m_chunks >= kSmallChunks;
    const size_t handedOut = Allocated();
    return m_expected > handedOut && m_expected - handedOut >= kChunkSize + kChunkSize / 4;
}

void NodeArena::Expect(size_t total) {
    m_told = true;
    m_expected = total;
    if (m_chunk != nullptr && !m_chunkHuge && HugeDue()) Retire();
    if (m_chunk == nullptr || m_chunkHuge) return;
    // The next small pages the tree is expected to take of the current chunk, up to kPopulateAhead past
    // what it has taken, are faulted in with one call rather than one fault each. Half the estimate at
    // most, which may run high: a page faulted in and never used would add to the peak.
    const size_t handedOut = Allocated();
    if (m_expected <= handedOut) return;
    constexpr size_t kPopulateAhead = 128 * 1024;
    const size_t want = std::min((m_expected - handedOut) / 2, kPopulateAhead);
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = std::max(reinterpret_cast<uintptr_t>(m_populated), (reinterpret_cast<uintptr_t>(m_next) + kPage - 1) & ~(kPage - 1));
    const uintptr_t to = std::min(reinterpret_cast<uintptr_t>(m_end), reinterpret_cast<uintptr_t>(m_next) + want) & ~(kPage - 1);
    if (to <= from || to - from < 8 * kPage) return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint; faults do it otherwise
    m_populated = reinterpret_cast<char*>(to);
}

void* NodeArena::Allocate(size_t n) {
    n = (n + kAlign - 1) / kAlign * kAlign;
    if (n > kMaxObject) return nullptr;
#if VORN_ARENA_ASAN
    const size_t size = n;
    n = kSizeWord + RoundUp(size, kGranule) + kRedZone;
#endif
    if (m_chunk == nullptr || static_cast<size_t>(m_end - m_next) < n) {
        const bool huge = HugeDue();
        void* mem = MapChunk(huge);
        if (mem == nullptr) return nullptr;
        ++m_chunks;
        if (huge) ++m_hugeChunks;
        Retire();
        m_chunk = static_cast<Chunk*>(mem);
        m_chunkHuge = huge;
        new (&m_chunk->live) std::atomic<size_t>(kHeld);
        m_next = m_chunkStart = m_populated = static_cast<char*>(mem) + kHeader;
        m_end = static_cast<char*>(mem) + kChunkSize;
#if VORN_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(m_next, static_cast<size_t>(m_end - m_next));
#endif
    }
    char* p = m_next;
    m_next += n;
    ++m_carved;
#if VORN_ARENA_ASAN
    // The size word stays poisoned but for the moments Free reads it.
    ASAN_UNPOISON_MEMORY_REGION(p, sizeof(size_t));
    *reinterpret_cast<size_t*>(p) = size;
    ASAN_POISON_MEMORY_REGION(p, sizeof(size_t));
    p += kSizeWord;
    ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
    return p;
}

void NodeArena::Free(void* p) {
#if VORN_ARENA_ASAN
    char* word = static_cast<char*>(p) - kSizeWord;
    ASAN_UNPOISON_MEMORY_REGION(word, sizeof(size_t));
    const size_t size = *reinterpret_cast<size_t*>(word);
    ASAN_POISON_MEMORY_REGION(word, sizeof(size_t));
    ASAN_POISON_MEMORY_REGION(p, size);
#else
    (void)p;
#endif
}

void* NodeArena::ChunkOf(void* p) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kChunkSize) - 1));
}

void NodeArena::Release(void* chunk, size_t count) {
    auto* c = static_cast<Chunk*>(chunk);
    if (c->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
#if VORN_ARENA_ASAN
        // The address range may be mapped again, for anything.
        ASAN_UNPOISON_MEMORY_REGION(chunk, kChunkSize);
#endif
        ::munmap(chunk, kChunkSize);
    }
}

}  // namespace vorn::dom
