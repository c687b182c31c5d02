// Memory for the nodes a parse creates: bump allocation from 2 MB chunks. A chunk goes back to the
// system when the last node carved from it is freed (and the parse that filled it is over), so nodes
// stay independent: they can outlive their document or move to another one.
// A chunk asks for a huge page only when it is expected to be filled: a huge page is resident whole
// from its first touch, so a chunk left mostly empty would cost its full 2 MB. What counts as expected
// is what the arena's user last said (Expect); an arena never told keeps small pages for its first
// kSmallChunks chunks and asks for huge pages after them.
// Under AddressSanitizer the arena stays on: every object is followed by a poisoned red zone, the
// chunk's unused rest is poisoned, and a freed object is poisoned again (Free), so an overflow or a
// use after free of a pooled node is caught as it is on the heap.
#pragma once

#include <cstddef>

namespace vorn::dom {

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();  // retires the current chunk
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Memory for an object of n bytes, aligned to kAlign; null when memory runs out or n is too large.
    void* Allocate(size_t n);
    // The chunk memory from Allocate belongs to, and giving back count objects' memory of one chunk.
    static void* ChunkOf(void* p);
    static void Release(void* chunk, size_t count);
    // Marks the memory of a destroyed object from Allocate as freed (under AddressSanitizer; nothing
    // otherwise). The chunk's count is given back separately, with Release.
    static void Free(void* p);

    // The arena's user expects to ask for about total bytes in all (counted as Allocated counts them).
    // A chunk is then mapped with huge pages while at least kChunkSize + kChunkSize / 4 of that is
    // still to come (the quarter a margin for an estimate that runs high). When the current chunk has small pages and a huge chunk is due, the chunk is left
    // at once: its untouched rest was never resident, so leaving it costs address space only. In a
    // chunk of small pages the next pages expected to be taken are faulted in ahead.
    void Expect(size_t total);
    // Bytes handed out so far, each object rounded up to kAlign.
    size_t Allocated() const { return m_allocated + static_cast<size_t>(m_next - m_chunkStart); }
    // Chunks mapped so far, and of them those mapped with huge pages.
    unsigned Chunks() const { return m_chunks; }
    unsigned HugeChunks() const { return m_hugeChunks; }

    static constexpr size_t kMaxObject = 4096;
    // Nodes and attributes hold pointers and integers only.
    static constexpr size_t kAlign = alignof(void*);
    static constexpr size_t kChunkSize = 2 * 1024 * 1024;
    static constexpr unsigned kSmallChunks = 4;

private:
    struct Chunk;
    void Retire();
    bool HugeDue() const;

    Chunk* m_chunk = nullptr;
    bool m_chunkHuge = false;
    unsigned m_chunks = 0;  // chunks this arena has mapped
    unsigned m_hugeChunks = 0;
    bool m_told = false;  // Expect was called
    size_t m_expected = 0;
    size_t m_allocated = 0;  // bytes handed out from the chunks before m_chunk
    char* m_chunkStart = nullptr;  // where m_chunk's objects start
    char* m_populated = nullptr;  // the end of m_chunk's pages faulted in ahead
    size_t m_carved = 0;  // objects carved from m_chunk, published when it is retired
    char* m_next = nullptr;
    char* m_end = nullptr;
};

}  // namespace vorn::dom
