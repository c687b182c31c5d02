// Interned element and attribute names of one document, kept in UTF-8 and UTF-16.
#pragma once

#include <comdef.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::dom {

class Element;

// One interned name: UTF-8 and UTF-16 forms side by side, both zero-terminated.
struct Name {
    uint32_t hash;    // of the UTF-8 form
    uint32_t hash16;  // of the UTF-16 form
    uint32_t len8;
    uint32_t len16;
    // Set once the name has passed the XML name check of createElement and setAttribute: the check
    // depends on the text alone, so a name of the table is checked at most once.
    mutable bool checked = false;
    // The code page 936 form (as WideCharToMultiByte gives the UTF-16 form), zero-terminated, made by
    // the first visit that gives the name (DomFast.cpp) and kept: the same names come back in every
    // group of records. It is utf8() itself for an ASCII name; otherwise the table frees it.
    mutable uint32_t codePageLength = 0;
    mutable const char* codePage = nullptr;
    // The first element of this name in document order, valid while indexStamp equals the owner
    // document's (DocHandle::IndexStamp): the index behind the "//name" searches.
    mutable uint64_t indexStamp = 0;
    mutable Element* firstElement = nullptr;
    // The name of the same text in the table whose contents carry the id movedToTable (0: none): nodes
    // moved between documents move in runs of the same few names, which then skip the lookup.
    mutable uint64_t movedToTable = 0;
    mutable const Name* movedTo = nullptr;
    const WCHAR* wide() const { return reinterpret_cast<const WCHAR*>(this + 1); }
    const char* utf8() const { return reinterpret_cast<const char*>(wide() + len16 + 1); }
    std::string_view view() const { return std::string_view(utf8(), len8); }
};

// Open-addressing sets of names, one keyed by the UTF-8 form (the parser's), one by the UTF-16 form
// (the interfaces'). Every name of a node is interned in its owner document's table, so names compare
// by address within a document. The set by UTF-16 is made by the first lookup of a UTF-16 form: a load
// and the reading of a document by position need none, and a document of many names is spared it.
class NameTable {
public:
    NameTable() : m_id(NewId()) {}
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // REQUIRES: s is well-formed UTF-8. Null only when memory runs out.
    const Name* Intern(std::string_view s);
    const Name* Intern(const char* s);  // zero-terminated; length and hash in one pass
    // The name of this table with the text of a name of another table (its hash reused). The answer
    // is remembered on other for this table's contents, whose id is never reused: the remembered name
    // lives as long as they do.
    const Name* Intern(const Name& other) {
        if (other.movedToTable == m_id) return other.movedTo;
        const Name* n = Intern(other.view(), other.hash);
        if (n != nullptr) {
            other.movedTo = n;
            other.movedToTable = m_id;
        }
        return n;
    }
    const Name* Find(std::string_view s) const;
    // The name whose UTF-16 form is s[0..n); null when the table has none.
    const Name* FindWide(const WCHAR* s, size_t n) const;

    // Names by a code page 936 text they were found or made from (the private interface's InternName),
    // so that text seen again skips its conversion. The conversion depends on the bytes alone, so a
    // remembered name is the one the conversion would find. Remember keeps nothing when memory runs out,
    // nor past kMaxHandedOn texts: the names a document gives again and again are the first few.
    static uint32_t HashBytes(const char* s, size_t n) { return Hash(std::string_view(s, n)); }
    const Name* FindCodePage(const char* s, size_t n, uint32_t hash) const;
    void RememberCodePage(const char* s, size_t n, uint32_t hash, const Name* name) noexcept;

    size_t size() const { return m_count; }
    void Swap(NameTable& other) noexcept;

    // A document's table is handed on to the next document the thread makes, as long as it holds at
    // most kMaxHandedOn names: the many small documents of a save use the same few dozen names, which
    // are then neither made nor checked again. Extra names in a table change nothing a caller sees.
    static void TakeSpare(NameTable& fresh) noexcept;
    static void GiveSpare(NameTable& used) noexcept;
    static constexpr size_t kMaxHandedOn = 4096;

private:
    static uint64_t NewId() noexcept;
    static uint32_t Hash(std::string_view s);
    static uint32_t Hash16(const WCHAR* s, size_t n);
    const Name* Intern(std::string_view s, uint32_t hash);
    bool Grow();

    // One remembered code page text: its bytes follow the entry in the same allocation.
    struct CodePageEntry {
        const Name* name;
        uint32_t hash;
        uint32_t len;
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };

    std::vector<Name*> m_slots;      // by UTF-8; size is zero or a power of two
    bool MakeWideSlots() const noexcept;

    mutable std::vector<Name*> m_wideSlots;  // by UTF-16; empty or the same size
    size_t m_count = 0;
    std::vector<CodePageEntry*> m_codePageSlots;  // size zero or a power of two, at most half full
    size_t m_codePageCount = 0;
    uint64_t m_id;  // of the contents (the names), which Swap hands on with them; never 0
};

}  // namespace vorn::dom
