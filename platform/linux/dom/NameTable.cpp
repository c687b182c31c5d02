/*
 * Interns names in hash sets with linear probing. Each name is one heap block holding its text in
 * UTF-8 and UTF-16, owned by the UTF-8 set; the UTF-16 set and the code page entries only point at
 * it. Interning probes by stored hash, grows the set when it would pass half full and adds the new
 * name to the UTF-16 set if that exists. Whole contents change hands by swapping, which is how a
 * thread's spare table passes names from one table to the next.
 */
#include "NameTable.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Utf.h"

namespace vorn::dom {

NameTable::~NameTable() {
    for (Name* n : m_slots) {
        if (n == nullptr) continue;
        // A form equal to utf8() lies inside the name's own block and goes with it. A name that
        // never got a form holds null, which free ignores.
        if (n->codePage != n->utf8()) std::free(const_cast<char*>(n->codePage));
        std::free(n);
    }
    for (CodePageEntry* e : m_codePageSlots) std::free(e);
}

void NameTable::Swap(NameTable& other) noexcept {
    m_slots.swap(other.m_slots);
    m_wideSlots.swap(other.m_wideSlots);
    std::swap(m_count, other.m_count);
    m_codePageSlots.swap(other.m_codePageSlots);
    std::swap(m_codePageCount, other.m_codePageCount);
    // The id must travel with the names: Intern(const Name&) trusts a remembered pointer on an
    // equal id alone, so an id left behind would give out names of the other table.
    std::swap(m_id, other.m_id);
}

uint64_t NameTable::NewId() noexcept {
    static std::atomic<uint64_t> last{0};
    // The first id is 1, so the 0 of a name that was never moved matches no table. Relaxed order
    // is enough, as only uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// The thread's spare table. The pointer is trivially destructible, so documents freed while the
// thread's objects are destroyed still find it; the closer frees the spare and closes the slot.
struct SpareSlot {
    NameTable* table;
    bool closed;
};
thread_local SpareSlot t_spare{};

struct SpareCloser {
    ~SpareCloser() {
        // Closed before the delete, so a table given back later in the thread's shutdown makes no
        // new spare, which nothing would free.
        t_spare.closed = true;
        delete t_spare.table;
        t_spare.table = nullptr;
    }
};
thread_local SpareCloser t_spareCloser;

}  // namespace

void NameTable::TakeSpare(NameTable& fresh) noexcept {
    if (t_spare.table == nullptr) return;
    // What fresh held before goes into the spare and is deleted with it, so no name taken from
    // fresh earlier may still be in use.
    fresh.Swap(*t_spare.table);
    delete t_spare.table;
    t_spare.table = nullptr;
}

void NameTable::GiveSpare(NameTable& used) noexcept {
    // An empty table is turned away because it would displace a spare that holds names.
    if (used.m_count == 0 || used.m_count > kMaxHandedOn || t_spare.closed) return;
    (void)&t_spareCloser;  // makes sure the spare is freed when the thread ends
    NameTable* spare = t_spare.table;
    if (spare == nullptr) {
        spare = new (std::nothrow) NameTable;
        if (spare == nullptr) return;
        t_spare.table = spare;
    }
    spare->Swap(used);  // the former spare, if any, goes with used
}

uint32_t NameTable::Hash(std::string_view s) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

uint32_t NameTable::Hash16(const WCHAR* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= s[i];
        h *= 16777619u;
    }
    return h;
}

// The probe needs no bound: Intern keeps the set at most half full, so a null slot always ends it.
const Name* NameTable::Find(std::string_view s) const {
    if (m_slots.empty()) return nullptr;
    uint32_t h = Hash(s);
    size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Name* n = m_slots[i];
        if (n == nullptr) return nullptr;
        if (n->hash == h && n->view() == s) return n;
    }
}

// False when memory runs out; lookups by UTF-16 then scan the table.
bool NameTable::MakeWideSlots() const noexcept {
    std::vector<Name*> wideSlots;
    try {
        // Same size as m_slots, because Intern places a new name in both sets with one mask.
        wideSlots.assign(m_slots.size(), nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t mask = m_slots.size() - 1;
    for (Name* n : m_slots) {
        if (n == nullptr) continue;
        size_t i = n->hash16 & mask;
        while (wideSlots[i] != nullptr) i = (i + 1) & mask;
        wideSlots[i] = n;
    }
    m_wideSlots.swap(wideSlots);
    return true;
}

const Name* NameTable::FindWide(const WCHAR* s, size_t n) const {
    // Also keeps a table without slots from reaching the mask below, where size 0 minus 1 would
    // wrap.
    if (m_count == 0) return nullptr;
    uint32_t h = Hash16(s, n);
    if (m_wideSlots.empty() && !MakeWideSlots()) {
        // The set is still empty after a failed build, so the next lookup tries to build it again.
        for (const Name* name : m_slots) {
            if (name != nullptr && name->hash16 == h && name->len16 == n &&
                std::memcmp(name->wide(), s, n * sizeof(WCHAR)) == 0)
                return name;
        }
        return nullptr;
    }
    size_t mask = m_wideSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Name* name = m_wideSlots[i];
        if (name == nullptr) return nullptr;
        if (name->hash16 == h && name->len16 == n && std::memcmp(name->wide(), s, n * sizeof(WCHAR)) == 0) return name;
    }
}

// The hash must come from the same function as the one given to RememberCodePage, or a remembered
// text is not found.
const Name* NameTable::FindCodePage(const char* s, size_t n, uint32_t hash) const {
    if (m_codePageSlots.empty()) return nullptr;
    const size_t mask = m_codePageSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const CodePageEntry* e = m_codePageSlots[i];
        if (e == nullptr) return nullptr;
        if (e->hash == hash && e->len == n && std::memcmp(e->text(), s, n) == 0) return e->name;
    }
}

void NameTable::RememberCodePage(const char* s, size_t n, uint32_t hash, const Name* name) noexcept {
    if (n > UINT32_MAX || m_codePageCount >= kMaxHandedOn) return;
    // With 64 slots the 33rd text doubles the set, since 33 * 2 = 66 exceeds 64. The limit of 4096
    // texts therefore stops it at 8192 slots.
    if ((m_codePageCount + 1) * 2 > m_codePageSlots.size()) {
        const size_t size = m_codePageSlots.empty() ? 64 : m_codePageSlots.size() * 2;
        std::vector<CodePageEntry*> slots;
        try {
            slots.assign(size, nullptr);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (CodePageEntry* e : m_codePageSlots) {
            if (e == nullptr) continue;
            size_t i = e->hash & (size - 1);
            while (slots[i] != nullptr) i = (i + 1) & (size - 1);
            slots[i] = e;
        }
        m_codePageSlots.swap(slots);
    }
    const size_t mask = m_codePageSlots.size() - 1;
    size_t i = hash & mask;
    for (; m_codePageSlots[i] != nullptr; i = (i + 1) & mask) {
        const CodePageEntry* e = m_codePageSlots[i];
        // A text already remembered keeps its first entry.
        if (e->hash == hash && e->len == n && std::memcmp(e->text(), s, n) == 0) return;
    }
    auto* e = static_cast<CodePageEntry*>(std::malloc(sizeof(CodePageEntry) + n));
    if (e == nullptr) return;
    e->name = name;
    e->hash = hash;
    e->len = static_cast<uint32_t>(n);
    if (n != 0) std::memcpy(e + 1, s, n);
    m_codePageSlots[i] = e;
    ++m_codePageCount;
}

// False when memory runs out; the table is unchanged then. The set by UTF-16 is made again at its
// next use, after the old one is gone.
bool NameTable::Grow() {
    const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
    std::vector<Name*> slots;
    try {
        slots.assign(size, nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t mask = size - 1;
    // Only pointers move, placed by their stored hashes. The names keep their addresses, so
    // pointers held by callers survive growth.
    for (Name* n : m_slots) {
        if (n == nullptr) continue;
        size_t i = n->hash & mask;
        while (slots[i] != nullptr) i = (i + 1) & mask;
        slots[i] = n;
    }
    m_slots.swap(slots);
    // Swapping with a temporary gives the memory back, which clear() would not. The old set could
    // not stay, as its size no longer matches m_slots.
    std::vector<Name*>().swap(m_wideSlots);
    return true;
}

const Name* NameTable::Intern(const char* s) {
    // Must stay in step with Hash: a different value here would let the same text be interned
    // twice.
    uint32_t h = 2166136261u;
    const char* p = s;
    for (; *p != 0; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 16777619u;
    }
    return Intern(std::string_view(s, static_cast<size_t>(p - s)), h);
}

const Name* NameTable::Intern(std::string_view s) { return Intern(s, Hash(s)); }

const Name* NameTable::Intern(std::string_view s, uint32_t h) {
    // Comes before the probe, because growing moves the names and would make the slot index stale.
    if ((m_count + 1) * 2 > m_slots.size() && !Grow()) return nullptr;
    size_t mask = m_slots.size() - 1;
    size_t i = h & mask;
    for (; m_slots[i] != nullptr; i = (i + 1) & mask) {
        if (m_slots[i]->hash == h && m_slots[i]->view() == s) return m_slots[i];
    }
    size_t len16 = Utf16Length(s.data(), s.size());
    // For a two-byte UTF-8 character that is one UTF-16 unit, the text takes (1 + 1) * 2 + 2 + 1 =
    // 7 bytes after the struct. The wide form comes first since it needs the stricter alignment.
    size_t bytes = sizeof(Name) + (len16 + 1) * sizeof(WCHAR) + s.size() + 1;
    auto* n = static_cast<Name*>(std::malloc(bytes));
    if (n == nullptr) return nullptr;
    // Sets the default member values, which malloc leaves undefined; checked and the remembered
    // pointers are read before anything else may have set them.
    new (n) Name;
    n->hash = h;
    n->len8 = static_cast<uint32_t>(s.size());
    n->len16 = static_cast<uint32_t>(len16);
    WCHAR* wide = reinterpret_cast<WCHAR*>(n + 1);
    Utf8ToUtf16Units(s.data(), s.size(), wide);
    wide[len16] = 0;
    n->hash16 = Hash16(wide, len16);
    char* utf8 = reinterpret_cast<char*>(wide + len16 + 1);
    std::memcpy(utf8, s.data(), s.size());
    utf8[s.size()] = 0;
    // The slot the probe stopped at is filled only now, with the name complete, so a failed
    // allocation leaves no partial entry.
    m_slots[i] = n;
    // An empty UTF-16 set is left alone: the first FindWide builds it from m_slots, this name
    // included.
    if (!m_wideSlots.empty()) {
        size_t j = n->hash16 & mask;
        while (m_wideSlots[j] != nullptr) j = (j + 1) & mask;
        m_wideSlots[j] = n;
    }
    ++m_count;
    return n;
}

}  // namespace vorn::dom
