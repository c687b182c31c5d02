#include "NodeArena.h"

#include <platform_test.h>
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
constexpr unsigned kSmallChunks = NodeArena::kSmallChunks;

std::atomic<unsigned> g_mapped{0};  // chunks mapped now, the spare among them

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
    g_mapped.fetch_add(1, std::memory_order_relaxed);
    return chunk;
}
}  // namespace

// The live count is the number of objects carved from the chunk and not yet given back, plus kHeld while
// the chunk is an arena's current one: frees may then come before the carved objects are counted in.
struct NodeArena::Chunk {
    std::atomic<size_t> live;
    bool huge;  // mapped asking for huge pages
    char* touched;  // the end of the pages written or faulted in so far, once the chunk is retired
};

namespace {
constexpr size_t kHeader = 3 * sizeof(void*);
constexpr size_t kHeld = size_t(1) << 48;
constexpr uintptr_t kPage = 4096;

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

namespace {
// The spare chunk: the last small-page chunk whose nodes all went, kept mapped with its pages for the
// next load, which then neither maps nor faults in its first chunk. One for the process; the load after
// it has been kept releases it if it did not take it, so it never outlives the next load.
std::atomic<void*> g_spare{nullptr};

void UnmapChunk(void* chunk) {
#if VORN_ARENA_ASAN
    // The address range may be mapped again, for anything.
    ASAN_UNPOISON_MEMORY_REGION(chunk, kChunkSize);
#endif
    ::munmap(chunk, kChunkSize);
    g_mapped.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace

void NodeArena::ReleaseSpare() {
    if (void* spare = g_spare.exchange(nullptr, std::memory_order_acq_rel)) UnmapChunk(spare);
}

bool NodeArena::HasSpare() { return g_spare.load(std::memory_order_acquire) != nullptr; }

void NodeArena::Retire() {
    if (m_chunk == nullptr) return;
    m_allocated += static_cast<size_t>(m_next - m_chunkStart);
    m_chunk->touched = std::max(m_next, m_populated);
    m_next = m_end = m_chunkStart = nullptr;
    // live + carved - kHeld, without wrapping below zero on the way.
    m_chunk->live.fetch_add(m_carved, std::memory_order_relaxed);
    Release(m_chunk, kHeld);
    m_chunk = nullptr;
    m_carved = 0;
}

NodeArena::~NodeArena() {
    Retire();
    if (m_load) ReleaseSpare();
}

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
        static_assert(sizeof(Chunk) <= kHeader);
        const bool huge = HugeDue();
        void* mem = nullptr;
        if (m_load && !huge) mem = g_spare.exchange(nullptr, std::memory_order_acq_rel);
        // The spare's pages up to where its last user left off are resident still.
        char* const resident = mem != nullptr ? static_cast<Chunk*>(mem)->touched : nullptr;
        if (mem == nullptr) mem = MapChunk(huge);
        if (mem == nullptr) return nullptr;
        ++m_chunks;
        if (huge) ++m_hugeChunks;
        Retire();
        m_chunk = static_cast<Chunk*>(mem);
        m_chunkHuge = huge;
        new (&m_chunk->live) std::atomic<size_t>(kHeld);
        m_chunk->huge = huge;
        m_next = m_chunkStart = m_populated = static_cast<char*>(mem) + kHeader;
        if (resident != nullptr) m_populated = resident;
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
    if (c->live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    if (!c->huge && g_spare.load(std::memory_order_relaxed) == nullptr) {
        // Its pages past the header's go back to the system as freeable: it takes them when it needs
        // memory, without writing them anywhere; until then the next load finds them resident. Done
        // before the chunk is published: a load may take it at once.
        const uintptr_t from = reinterpret_cast<uintptr_t>(chunk) + kPage;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(c->touched) + kPage - 1) & ~(kPage - 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_FREE);
#if VORN_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(chunk) + kHeader, kChunkSize - kHeader);
#endif
        void* none = nullptr;
        if (g_spare.compare_exchange_strong(none, chunk, std::memory_order_acq_rel)) return;
    }
    UnmapChunk(chunk);
}

}  // namespace vorn::dom

DomArenaChunks DomArenaChunksMapped() {
    return {vorn::dom::g_mapped.load(std::memory_order_relaxed), vorn::dom::NodeArena::HasSpare()};
}
