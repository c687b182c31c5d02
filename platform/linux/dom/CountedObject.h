// The COM object frame of the DOM's small objects (attribute node, attribute map, parse error): one
// interface besides IUnknown and a reference count; the last Release deletes the object.
#pragma once

#include <msxml.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "../com/BlockCache.h"

namespace vorn::dom {

template <class I>
class CountedObject : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != I::GetIID()) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // Made and dropped once per attribute a reader visits: the memory comes from the thread's block cache.
    static void* operator new(size_t n, const std::nothrow_t&) noexcept {
        const size_t cls = com::BlockClass(n);
        return cls < com::kBlockClasses ? com::TakeBlock(cls) : ::operator new(n, std::nothrow);
    }
    static void operator delete(void* p, size_t n) noexcept {
        const size_t cls = com::BlockClass(n);
        if (cls < com::kBlockClasses) {
            com::GiveBlock(cls, p);
        } else {
            ::operator delete(p);
        }
    }

protected:
    ~CountedObject() override = default;

private:
    std::atomic<ULONG> m_refs{1};
};

}  // namespace vorn::dom
