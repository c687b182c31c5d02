/*
 * Stores each distinct name once, so that equal strings yield the same Name pointer. Intern hashes
 * the string, walks the slots from the hash's position to a match or a gap, and fills the gap with
 * a new block; Find takes the same walk without adding. Grow places the same blocks anew in a
 * larger slot array, so pointers handed out stay valid until the table is destroyed and frees
 * them.
 */
#include "NameTable.h"

#include <cstdlib>
#include <cstring>

#include "Utf.h"

namespace vorn::dom {

NameTable::~NameTable() {
    for (Name* n : m_slots) std::free(n);
}

uint32_t NameTable::Hash(std::string_view s) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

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

void NameTable::Grow() {
    std::vector<Name*> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    size_t mask = m_slots.size() - 1;
    for (Name* n : old) {
        if (n == nullptr) continue;
        size_t i = n->hash & mask;
        while (m_slots[i] != nullptr) i = (i + 1) & mask;
        m_slots[i] = n;
    }
}

const Name* NameTable::Intern(const char* s) {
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
    // Keeps at least half the slots empty, so every probe loop meets a gap and ends. With 64 slots
    // the 33rd name gives 66 > 64 and doubles them; an empty table gets its first 64 here.
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    size_t mask = m_slots.size() - 1;
    size_t i = h & mask;
    for (; m_slots[i] != nullptr; i = (i + 1) & mask) {
        if (m_slots[i]->hash == h && m_slots[i]->view() == s) return m_slots[i];
    }
    size_t len16 = Utf16Length(s.data(), s.size());
    // One block holds the header, the UTF-16 text and the UTF-8 text, each text with its
    // terminator.
    size_t bytes = sizeof(Name) + (len16 + 1) * sizeof(WCHAR) + s.size() + 1;
    auto* n = static_cast<Name*>(std::malloc(bytes));
    if (n == nullptr) return nullptr;
    n->hash = h;
    n->len8 = static_cast<uint32_t>(s.size());
    n->len16 = static_cast<uint32_t>(len16);
    WCHAR* wide = reinterpret_cast<WCHAR*>(n + 1);
    Utf8ToUtf16Units(s.data(), s.size(), wide);
    wide[len16] = 0;
    char* utf8 = reinterpret_cast<char*>(wide + len16 + 1);
    std::memcpy(utf8, s.data(), s.size());
    utf8[s.size()] = 0;
    m_slots[i] = n;
    ++m_count;
    return n;
}

}  // namespace vorn::dom
