// Memory for the nodes a parse creates: bump allocation from 2 MB chunks. A chunk goes back to the
// system when the last node carved from it is freed (and the parse that filled it is over), so nodes
// stay independent: they can outlive their document or move to another one.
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

    static constexpr size_t kMaxObject = 4096;
    // Nodes and attributes hold pointers and integers only.
    static constexpr size_t kAlign = alignof(void*);

private:
    struct Chunk;
    void Retire();

    Chunk* m_chunk = nullptr;
    unsigned m_chunks = 0;  // chunks this arena has mapped
    size_t m_carved = 0;  // objects carved from m_chunk, published when it is retired
    char* m_next = nullptr;
    char* m_end = nullptr;
};

}  // namespace vorn::dom
