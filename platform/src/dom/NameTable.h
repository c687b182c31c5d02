// Interned element and attribute names of one document, kept in UTF-8 and UTF-16.
#pragma once

#include <comdef.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::dom {

// One interned name: UTF-8 and UTF-16 forms side by side, both zero-terminated.
struct Name {
    uint32_t hash;
    uint32_t len8;
    uint32_t len16;
    const WCHAR* wide() const { return reinterpret_cast<const WCHAR*>(this + 1); }
    const char* utf8() const { return reinterpret_cast<const char*>(wide() + len16 + 1); }
    std::string_view view() const { return std::string_view(utf8(), len8); }
};

// Open-addressing set of names. Every name of a node is interned in its owner document's table, so
// names compare by address within a document.
class NameTable {
public:
    NameTable() = default;
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // REQUIRES: s is well-formed UTF-8. Null only when memory runs out.
    const Name* Intern(std::string_view s);
    const Name* Intern(const char* s);  // zero-terminated; length and hash in one pass
    const Name* Find(std::string_view s) const;

private:
    static uint32_t Hash(std::string_view s);
    const Name* Intern(std::string_view s, uint32_t hash);
    void Grow();

    std::vector<Name*> m_slots;  // size is zero or a power of two
    size_t m_count = 0;
};

}  // namespace vorn::dom
