// BSTR allocation and _bstr_t: a counted, shared wide string with a lazily made multibyte copy.
#include <comdef.h>
#include <winapi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BlockCache.h"
#include "BstrText.h"

using vorn::com::BlockClass;
using vorn::com::GiveBlock;
using vorn::com::kBlockClasses;
using vorn::com::TakeBlock;

namespace {

// A BSTR is preceded by its length in bytes (4 bytes) and followed by a zero code unit. Its block starts
// with the size class of the thread's block cache it was allocated in (4 bytes), then the length, so a
// string shortened in place goes back to the class it came from.
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kHeader = 2 * sizeof(uint32_t);
constexpr UINT kMaxChars = 0x3FFFFFF0u;  // keeps the byte length within 32 bits

uint32_t* PrefixOf(BSTR b) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - kPrefix); }
uint32_t* BlockOf(BSTR b) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - kHeader); }

[[noreturn]] void RaiseLastError() {
    DWORD code = GetLastError();
    _com_issue_error(code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL);
}

// A BSTR of cch units with its terminator and its contents not yet written; null when out of memory.
BSTR AllocBstr(UINT cch) {
    if (cch > kMaxChars) return nullptr;
    const size_t bytes = kHeader + (static_cast<size_t>(cch) + 1) * sizeof(WCHAR);
    const size_t cls = BlockClass(bytes);
    void* block = cls < kBlockClasses ? TakeBlock(cls) : std::malloc(bytes);
    if (block == nullptr) return nullptr;
    auto* header = static_cast<uint32_t*>(block);
    header[0] = static_cast<uint32_t>(cls);
    header[1] = cch * static_cast<uint32_t>(sizeof(WCHAR));
    BSTR b = reinterpret_cast<BSTR>(static_cast<char*>(block) + kHeader);
    b[cch] = 0;
    return b;
}

// Shortens b to its first cch units; its block stays as it is.
void ShortenBstr(BSTR b, UINT cch) {
    *PrefixOf(b) = cch * static_cast<uint32_t>(sizeof(WCHAR));
    b[cch] = 0;
}

}  // namespace

BSTR SysAllocStringLen(const WCHAR* pch, UINT cch) {
    BSTR b = AllocBstr(cch);
    if (b == nullptr) return nullptr;
    if (pch != nullptr) {
        std::memcpy(b, pch, cch * sizeof(WCHAR));
    } else {
        std::memset(b, 0, cch * sizeof(WCHAR));
    }
    return b;
}

BSTR SysAllocString(const WCHAR* psz) {
    if (psz == nullptr) return nullptr;
    UINT n = 0;
    while (psz[n] != 0) ++n;
    return SysAllocStringLen(psz, n);
}

void SysFreeString(BSTR bstr) {
    if (bstr == nullptr) return;
    uint32_t* block = BlockOf(bstr);
    const size_t cls = *block;
    if (cls < kBlockClasses) {
        GiveBlock(cls, block);
    } else {
        std::free(block);
    }
}

UINT SysStringLen(BSTR bstr) { return bstr == nullptr ? 0 : *PrefixOf(bstr) / sizeof(WCHAR); }

// ---- _bstr_t ------------------------------------------------------------------------------------------
// Invariant: m_data is null for a null string; otherwise wide is a non-null BSTR.
struct _bstr_t::Data {
    std::atomic<long> refs{1};
    BSTR wide = nullptr;
    char* narrow = nullptr;  // multibyte copy, made on first use: shortNarrow or an array of its own
    char shortNarrow[24];    // holds a short multibyte copy, which spares an allocation

    explicit Data(BSTR w) : wide(w) {}
    // Holders come from the thread's block cache.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    ~Data() {
        SysFreeString(wide);
        if (narrow != shortNarrow) delete[] narrow;
    }

    // A holder taking ownership of w; null for null. w is freed when no holder can be made.
    static Data* New(BSTR w) {
        if (w == nullptr) return nullptr;
        auto* d = new (std::nothrow) Data(w);
        if (d == nullptr) {
            SysFreeString(w);
            _com_issue_error(E_OUTOFMEMORY);
        }
        return d;
    }
    static void Release(Data* d) {
        if (d != nullptr && d->refs.fetch_sub(1) == 1) delete d;
    }
};

void* _bstr_t::Data::operator new(size_t size, const std::nothrow_t&) noexcept {
    static_assert(BlockClass(sizeof(Data)) < kBlockClasses, "holders are cached");
    return TakeBlock(BlockClass(size));
}

void _bstr_t::Data::operator delete(void* block) noexcept { GiveBlock(BlockClass(sizeof(Data)), block); }

namespace {

BSTR CopyWide(const WCHAR* s, UINT n) {
    BSTR w = SysAllocStringLen(s, n);
    if (w == nullptr) _com_issue_error(E_OUTOFMEMORY);
    return w;
}

// The wide form of multibyte text by MultiByteToWideChar(CP_ACP); null for null text.
BSTR WideFromMultiByte(const char* s) {
    if (s == nullptr) return nullptr;
    if (*s == 0) {
        BSTR empty = SysAllocStringLen(nullptr, 0);
        if (empty == nullptr) _com_issue_error(E_OUTOFMEMORY);
        return empty;
    }
    // Short text converts once, straight into a string of one unit per byte (no byte of code page 936
    // text makes more than one UTF-16 unit), which is then shortened to what the conversion wrote.
    constexpr size_t kShort = 256;
    size_t bytes = std::strlen(s);
    if (bytes <= kShort) {
        BSTR w = AllocBstr(static_cast<UINT>(bytes));
        if (w == nullptr) _com_issue_error(E_OUTOFMEMORY);
        int units = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(bytes), w, static_cast<int>(bytes));
        if (units > 0) {
            if (static_cast<size_t>(units) < bytes) ShortenBstr(w, static_cast<UINT>(units));
            return w;
        }
        SysFreeString(w);
    }
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 0) RaiseLastError();
    BSTR w = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
    if (w == nullptr) _com_issue_error(E_OUTOFMEMORY);
    if (MultiByteToWideChar(CP_ACP, 0, s, -1, w, n) <= 0) {
        SysFreeString(w);
        RaiseLastError();
    }
    return w;
}

// The multibyte form of wide by WideCharToMultiByte(CP_ACP), zero-terminated: in inlineBuf when it fits,
// else in a new array. Code page 936 writes at most two bytes for one UTF-16 unit: text that fits
// inlineBuf at that rate converts straight into it, other short text once through a buffer on the
// stack; longer text is measured first.
char* NarrowCopy(BSTR wide, char* inlineBuf, size_t inlineSize) {
    const int len = static_cast<int>(SysStringLen(wide));
    if (len > 0 && static_cast<size_t>(len) * 2 < inlineSize) {
        int n = WideCharToMultiByte(CP_ACP, 0, wide, len, inlineBuf, static_cast<int>(inlineSize - 1), nullptr, nullptr);
        if (n > 0) {
            inlineBuf[n] = 0;
            return inlineBuf;
        }
    }
    char stackBuf[512];
    int n = 0;
    if (len > 0 && static_cast<size_t>(len) * 2 <= sizeof stackBuf) {
        n = WideCharToMultiByte(CP_ACP, 0, wide, len, stackBuf, static_cast<int>(sizeof stackBuf), nullptr, nullptr);
    }
    const bool converted = len == 0 || n > 0;
    if (!converted) {
        n = WideCharToMultiByte(CP_ACP, 0, wide, len, nullptr, 0, nullptr, nullptr);
        if (n <= 0) RaiseLastError();
    }
    char* out = static_cast<size_t>(n) < inlineSize ? inlineBuf : new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (out == nullptr) _com_issue_error(E_OUTOFMEMORY);
    if (converted) {
        std::memcpy(out, stackBuf, static_cast<size_t>(n));
    } else if (WideCharToMultiByte(CP_ACP, 0, wide, len, out, n, nullptr, nullptr) <= 0) {
        if (out != inlineBuf) delete[] out;
        RaiseLastError();
    }
    out[n] = 0;
    return out;
}

}  // namespace

namespace vorn::com {
BSTR BstrFromMultiByte(const char* s) { return WideFromMultiByte(s); }
}  // namespace vorn::com

_bstr_t::_bstr_t() noexcept : m_data(nullptr) {}

_bstr_t::_bstr_t(const _bstr_t& s) noexcept : m_data(s.m_data) {
    if (m_data != nullptr) m_data->refs.fetch_add(1);
}

// ---- the thread's cache of converted short texts -------------------------------------------------------
// The section writers hand the same few element and attribute names over for every record, each as a new
// _bstr_t of code page 936 text. A thread keeps the last holder made for each of a few short texts and
// shares it (a copy of a _bstr_t shares its holder in the same way): a repeated name is then neither
// converted nor allocated again. Two entries a set, the older replaced, so a few hundred names that
// cycle stay. Off with AddressSanitizer, as the block cache is.
struct _bstr_t::TextCache {
    static constexpr size_t kSets = 256;
    static constexpr size_t kMaxText = 23;  // longer texts are not cached
    struct Entry {
        Data* data;  // a reference of the cache's own; null when empty
        uint32_t length;
        char text[kMaxText + 1];
    };
    // Trivial, so the thread reaches it without an initialisation check; the closer made with the
    // first entry releases the entries when the thread ends, after which nothing is cached.
    struct Slots {
        Entry entries[kSets][2];
        unsigned char older[kSets];  // the way a miss replaces
        bool live;
        bool closed;
    };
    static Slots& TheSlots() {
        static thread_local Slots slots;
        return slots;
    }
    struct Closer {
        ~Closer() {
            Slots& slots = TheSlots();
            slots.closed = true;
            slots.live = false;
            for (auto& set : slots.entries) {
                for (Entry& e : set) {
                    Data::Release(e.data);
                    e.data = nullptr;
                }
            }
        }
    };

    // The holder for s: a cached one (with a new reference), else a new one, cached when s is short.
    static Data* Get(const char* s) {
#if VORN_BLOCK_CACHE
        if (s == nullptr) return nullptr;
        uint32_t h = 2166136261u;  // FNV-1a
        size_t n = 0;
        for (; s[n] != 0; ++n) {
            if (n == kMaxText) return Data::New(WideFromMultiByte(s));
            h = (h ^ static_cast<unsigned char>(s[n])) * 16777619u;
        }
        Slots& slots = TheSlots();
        const size_t set = (h ^ (h >> 16)) % kSets;
        for (int way = 0; way < 2; ++way) {
            Entry& e = slots.entries[set][way];
            if (e.data != nullptr && e.length == n && std::memcmp(e.text, s, n) == 0) {
                e.data->refs.fetch_add(1);
                slots.older[set] = static_cast<unsigned char>(1 - way);
                return e.data;
            }
        }
        Data* d = Data::New(WideFromMultiByte(s));
        if (!slots.live) {
            if (slots.closed) return d;
            thread_local Closer closer;  // made once per thread
            (void)closer;
            slots.live = true;
        }
        // The multibyte copy, otherwise made on first use, is made before the holder is shared: a
        // cached holder is then never written again, whichever threads its sharers reach.
        try {
            d->narrow = NarrowCopy(d->wide, d->shortNarrow, sizeof d->shortNarrow);
        } catch (...) {
            Data::Release(d);
            throw;
        }
        d->refs.fetch_add(1);
        const int way = slots.older[set];
        slots.older[set] = static_cast<unsigned char>(1 - way);
        Entry& e = slots.entries[set][way];
        Data::Release(e.data);
        e.data = d;
        e.length = static_cast<uint32_t>(n);
        std::memcpy(e.text, s, n);
        return d;
#else
        return Data::New(WideFromMultiByte(s));
#endif
    }
};

_bstr_t::_bstr_t(const char* s) : m_data(TextCache::Get(s)) {}

_bstr_t::_bstr_t(const WCHAR* s) : m_data(nullptr) {
    if (s == nullptr) return;
    UINT n = 0;
    while (s[n] != 0) ++n;
    m_data = Data::New(CopyWide(s, n));
}

_bstr_t::_bstr_t(const _variant_t& var) : m_data(nullptr) {
    if (var.vt == VT_BSTR) {
        if (var.bstrVal != nullptr) m_data = Data::New(CopyWide(var.bstrVal, SysStringLen(var.bstrVal)));
        return;
    }
    VARIANT text;
    VariantInit(&text);
    HRESULT hr = VariantChangeType(&text, &var, 0, VT_BSTR);
    if (FAILED(hr)) _com_issue_error(hr);
    m_data = Data::New(text.bstrVal);  // takes the converted string over
}

_bstr_t::_bstr_t(BSTR bstr, bool fCopy) : m_data(nullptr) {
    if (bstr == nullptr) return;
    m_data = Data::New(fCopy ? CopyWide(bstr, SysStringLen(bstr)) : bstr);
}

_bstr_t::~_bstr_t() { Data::Release(m_data); }

_bstr_t& _bstr_t::operator=(const _bstr_t& s) noexcept {
    if (s.m_data != nullptr) s.m_data->refs.fetch_add(1);
    Data::Release(m_data);
    m_data = s.m_data;
    return *this;
}

_bstr_t& _bstr_t::operator=(const char* s) {
    Data* d = TextCache::Get(s);
    Data::Release(m_data);
    m_data = d;
    return *this;
}

_bstr_t& _bstr_t::operator=(const WCHAR* s) {
    _bstr_t tmp(s);
    *this = tmp;
    return *this;
}

_bstr_t::operator const WCHAR*() const noexcept { return m_data != nullptr ? m_data->wide : nullptr; }

_bstr_t::operator const char*() const {
    if (m_data == nullptr) return "";
    if (m_data->narrow == nullptr) {
        m_data->narrow = NarrowCopy(m_data->wide, m_data->shortNarrow, sizeof m_data->shortNarrow);
    }
    return m_data->narrow;
}

BSTR _bstr_t::GetBSTR() const noexcept { return m_data != nullptr ? m_data->wide : nullptr; }

BSTR _bstr_t::copy(bool fCopy) const {
    if (m_data == nullptr) return nullptr;
    return fCopy ? CopyWide(m_data->wide, SysStringLen(m_data->wide)) : m_data->wide;
}

unsigned int _bstr_t::length() const noexcept { return m_data != nullptr ? SysStringLen(m_data->wide) : 0; }

bool _bstr_t::operator!() const noexcept { return m_data == nullptr; }

// A null string equals the empty string.
bool _bstr_t::operator==(const _bstr_t& s) const noexcept {
    unsigned int n = length();
    if (n != s.length()) return false;
    return n == 0 || std::memcmp(m_data->wide, s.m_data->wide, n * sizeof(WCHAR)) == 0;
}

bool _bstr_t::operator!=(const _bstr_t& s) const noexcept { return !(*this == s); }

_bstr_t& _bstr_t::operator+=(const _bstr_t& s) {
    if (s.m_data == nullptr) return *this;
    if (m_data == nullptr) return *this = s;
    UINT a = length(), b = s.length();
    if (static_cast<uint64_t>(a) + b > kMaxChars) _com_issue_error(E_OUTOFMEMORY);
    BSTR w = SysAllocStringLen(nullptr, a + b);
    if (w == nullptr) _com_issue_error(E_OUTOFMEMORY);
    std::memcpy(w, m_data->wide, a * sizeof(WCHAR));
    std::memcpy(w + a, s.m_data->wide, b * sizeof(WCHAR));
    Data* d = Data::New(w);
    Data::Release(m_data);
    m_data = d;
    return *this;
}

void _bstr_t::Attach(BSTR s) {
    Data* d = Data::New(s);
    Data::Release(m_data);
    m_data = d;
}

// The caller owns the result. A string shared with other holders is handed out as a copy (null when
// that copy cannot be allocated).
BSTR _bstr_t::Detach() noexcept {
    if (m_data == nullptr) return nullptr;
    BSTR out;
    if (m_data->refs.load() == 1) {
        out = m_data->wide;
        m_data->wide = nullptr;
    } else {
        out = SysAllocStringLen(m_data->wide, SysStringLen(m_data->wide));
    }
    Data::Release(m_data);
    m_data = nullptr;
    return out;
}
