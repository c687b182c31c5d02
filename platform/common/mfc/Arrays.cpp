// CStringArray and CObArray over std::vector. Indexed access is checked (std::out_of_range ends the
// program at once rather than reading past the end, as MFC's debug build asserts).
#include <afx.h>

#include <algorithm>

namespace {

// A negative size counts as zero and empties the array; added elements are empty strings or null
// pointers.
template <typename V>
void Resize(V& v, int nNewSize) {
    v.resize(static_cast<size_t>(std::max(nNewSize, 0)));
}

// A negative index or a count below one changes nothing. Callers pass a value held outside v, so
// the resize, which may reallocate, cannot invalidate it.
template <typename V, typename T>
void Insert(V& v, int nIndex, const T& value, int nCount) {
    if (nIndex < 0 || nCount <= 0) return;
    // Pads up to nIndex, since insert needs a position within the vector: with 2 elements,
    // inserting 2 at index 5 first grows to 5, then ends at 7.
    if (static_cast<size_t>(nIndex) > v.size()) v.resize(static_cast<size_t>(nIndex));
    v.insert(v.begin() + nIndex, static_cast<size_t>(nCount), value);
}

template <typename V>
void Remove(V& v, int nIndex, int nCount) {
    if (nIndex < 0 || nCount <= 0 || static_cast<size_t>(nIndex) >= v.size()) return;
    // Cuts the range at the end, adding as size_t so that a huge nCount cannot overflow int: with
    // 5 elements, index 3 and count 10 give last = 5, and elements 3 and 4 go.
    size_t last = std::min(v.size(), static_cast<size_t>(nIndex) + static_cast<size_t>(nCount));
    v.erase(v.begin() + nIndex, v.begin() + static_cast<std::ptrdiff_t>(last));
}

// Writing at index 4 of 2 elements grows the array to 5, with 2 and 3 left empty or null. A
// negative index is ignored here, whereas SetAt throws.
template <typename V, typename T>
void SetGrow(V& v, int nIndex, const T& value) {
    if (nIndex < 0) return;
    if (static_cast<size_t>(nIndex) >= v.size()) v.resize(static_cast<size_t>(nIndex) + 1);
    v[static_cast<size_t>(nIndex)] = value;
}

}  // namespace

// ---- CStringArray --------------------------------------------------------------------------------------

CStringArray::CStringArray() = default;
CStringArray::~CStringArray() = default;

int CStringArray::GetSize() const { return static_cast<int>(m_data.size()); }
int CStringArray::GetCount() const { return GetSize(); }
int CStringArray::GetUpperBound() const { return GetSize() - 1; }
bool CStringArray::IsEmpty() const { return m_data.empty(); }
void CStringArray::SetSize(int nNewSize, int /*nGrowBy*/) { Resize(m_data, nNewSize); }

// A negative index becomes a huge size_t in the cast, so at() rejects it along with those past the
// end.
const CString& CStringArray::GetAt(int nIndex) const { return m_data.at(static_cast<size_t>(nIndex)); }
void CStringArray::SetAt(int nIndex, const char* newElement) { m_data.at(static_cast<size_t>(nIndex)) = newElement; }
// The reference holds only until the array reallocates or the element is moved or removed.
CString& CStringArray::ElementAt(int nIndex) { return m_data.at(static_cast<size_t>(nIndex)); }
const CString& CStringArray::operator[](int nIndex) const { return GetAt(nIndex); }
CString& CStringArray::operator[](int nIndex) { return ElementAt(nIndex); }

// The text is copied into a CString before the array grows, so newElement may point into one of
// its own strings.
void CStringArray::SetAtGrow(int nIndex, const char* newElement) { SetGrow(m_data, nIndex, CString(newElement)); }
int CStringArray::Add(const char* newElement) { return Add(CString(newElement)); }
int CStringArray::Add(const CString& newElement) {
    m_data.push_back(newElement);
    return GetSize() - 1;
}
// Returns the index of the first appended element, which is the old size. Appending an array to
// itself goes through a copy, because vector::insert forbids iterators into the vector being
// changed.
int CStringArray::Append(const CStringArray& src) {
    int first = GetSize();
    if (&src == this) {
        std::vector<CString> copy(m_data);
        m_data.insert(m_data.end(), copy.begin(), copy.end());
    } else {
        m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
    }
    return first;
}
void CStringArray::Copy(const CStringArray& src) {
    if (&src != this) m_data = src.m_data;
}
void CStringArray::InsertAt(int nIndex, const char* newElement, int nCount) {
    Insert(m_data, nIndex, CString(newElement), nCount);
}
void CStringArray::RemoveAt(int nIndex, int nCount) { Remove(m_data, nIndex, nCount); }
void CStringArray::RemoveAll() { m_data.clear(); }

// ---- CObArray ------------------------------------------------------------------------------------------

CObArray::CObArray() = default;
// Only the pointers are released: destroying, shrinking or overwriting the array never deletes the
// CObjects they point to.
CObArray::~CObArray() = default;

int CObArray::GetSize() const { return static_cast<int>(m_data.size()); }
int CObArray::GetCount() const { return GetSize(); }
int CObArray::GetUpperBound() const { return GetSize() - 1; }
bool CObArray::IsEmpty() const { return m_data.empty(); }
void CObArray::SetSize(int nNewSize, int /*nGrowBy*/) { Resize(m_data, nNewSize); }

CObject* CObArray::GetAt(int nIndex) const { return m_data.at(static_cast<size_t>(nIndex)); }
void CObArray::SetAt(int nIndex, CObject* newElement) { m_data.at(static_cast<size_t>(nIndex)) = newElement; }
CObject*& CObArray::ElementAt(int nIndex) { return m_data.at(static_cast<size_t>(nIndex)); }
CObject* CObArray::operator[](int nIndex) const { return GetAt(nIndex); }
CObject*& CObArray::operator[](int nIndex) { return ElementAt(nIndex); }

void CObArray::SetAtGrow(int nIndex, CObject* newElement) { SetGrow(m_data, nIndex, newElement); }
int CObArray::Add(CObject* newElement) {
    m_data.push_back(newElement);
    return GetSize() - 1;
}
void CObArray::InsertAt(int nIndex, CObject* newElement, int nCount) { Insert(m_data, nIndex, newElement, nCount); }
void CObArray::RemoveAt(int nIndex, int nCount) { Remove(m_data, nIndex, nCount); }
void CObArray::RemoveAll() { m_data.clear(); }
