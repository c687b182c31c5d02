#include "FloorTable.h"

#include <climits>
#include <memory>

#include "../xmldoc/NumberText.h"
#include "FloorItem.h"

namespace {

// The number of strings of one floor in the string-array form.
constexpr int kFloorStrings = 11;

CFloorItem* FloorAt(const CObArray& floors, int index) { return static_cast<CFloorItem*>(floors[index]); }

void Swap(CObArray& floors, int i, int j) {
    CObject* held = floors[i];
    floors[i] = floors[j];
    floors[j] = held;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDigitOrSpace(char c) { return IsDigit(c) || c == ' '; }

// The run of digits that starts at pos, as a number (an empty run gives 0; a run beyond int is taken at
// INT_MAX, as ReadInt takes it).
long long NumberAt(const char* name, int len, int pos) {
    if (pos < 0 || pos >= len) return 0;
    long long value = 0;
    for (int i = pos; i < len && IsDigit(name[i]); ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return value;
}

int CompareNumbers(const char* a, int lenA, const char* b, int lenB, int pos) {
    const long long na = NumberAt(a, lenA, pos);
    const long long nb = NumberAt(b, lenB, pos);
    if (na < nb) return -1;
    if (na > nb) return 1;
    return 0;
}

}  // namespace

CFloorTable::CFloorTable() : m_dOutLevel(-450.0), m_dNaturalLevel(-600.0) {}

CFloorTable::~CFloorTable() { RemoveAll(); }

void CFloorTable::RemoveAll() {
    const int n = m_arrFloors.GetSize();
    for (int i = 0; i < n; ++i) delete m_arrFloors[i];
    m_arrFloors.SetSize(0);
}

int CFloorTable::Add(CFloorItem* item) {
    const int index = m_arrFloors.GetSize();
    m_arrFloors.SetAtGrow(index, item);
    return index;
}

void CFloorTable::GetData(CStringArray& out) {
    for (int i = 0; i < m_arrFloors.GetSize(); ++i) FloorAt(m_arrFloors, i)->GetData(out);
}

// Groups of eleven strings; a final group of fewer is ignored, so nothing is read past the end.
void CFloorTable::SetData(CStringArray* in) {
    RemoveAll();
    const int n = in->GetSize();
    for (int k = 0; k + kFloorStrings <= n; k += kFloorStrings) {
        CStringArray group;
        group.SetSize(kFloorStrings);
        for (int j = 0; j < kFloorStrings; ++j) group[j] = in->GetAt(k + j);
        auto item = std::make_unique<CFloorItem>();
        item->SetData(group);
        Add(item.get());
        item.release();
    }
    SortFloors();
}

// The first floor named "0" (looked for from position 1) goes to position 0; then a selection sort of
// positions 1 to n-1. Position 0 is never part of the sort, and the minimum moves only on a strict
// "greater", so equal names keep the first one found at each step.
void CFloorTable::SortFloors() {
    const int n = m_arrFloors.GetSize();
    for (int p = 1; p < n; ++p) {
        if (FloorAt(m_arrFloors, p)->m_strName == "0") {
            Swap(m_arrFloors, 0, p);
            break;
        }
    }
    for (int i = 1; i < n; ++i) {
        int m = i;
        for (int k = i + 1; k < n; ++k) {
            if (CompareFloorNames(FloorAt(m_arrFloors, m)->m_strName, FloorAt(m_arrFloors, k)->m_strName) == 1) m = k;
        }
        if (m != i) Swap(m_arrFloors, i, m);
    }
}

// Byte by byte with signed bytes, so the bytes of Chinese characters sort before ASCII; where both
// names hold a digit or a space, the digit runs there compare as numbers first. Two negative names
// compare from position 1 with every result reversed, so larger magnitudes sort first.
int CFloorTable::CompareFloorNames(CString a, CString b) {
    // The bytes are read in place: the sort makes n*n/2 of these comparisons.
    const char* pa = a;
    const char* pb = b;
    const int lenA = a.GetLength();
    const int lenB = b.GetLength();
    const int n = lenA < lenB ? lenA : lenB;
    const bool bothNegative = lenA > 0 && lenB > 0 && pa[0] == '-' && pb[0] == '-';
    const int sign = bothNegative ? -1 : 1;
    for (int p = bothNegative ? 1 : 0; p < n; ++p) {
        if (IsDigitOrSpace(pa[p]) && IsDigitOrSpace(pb[p])) {
            const int r = CompareNumbers(pa, lenA, pb, lenB, p);
            if (r != 0) return sign * r;
        }
        const signed char ca = static_cast<signed char>(pa[p]);
        const signed char cb = static_cast<signed char>(pb[p]);
        if (ca < cb) return -sign;
        if (ca > cb) return sign;
    }
    if (lenA > lenB) return sign;
    if (lenA < lenB) return -sign;
    return 0;
}

int CFloorTable::CompareNumbersAt(CString a, CString b, int pos) {
    return CompareNumbers(a, a.GetLength(), b, b.GetLength(), pos);
}

// Project name, "_", and the floor's number as "%f" with its zero decimals dropped: cut before ".000",
// else trailing zeros removed. Only the number is cut, so a project name holding ".000" stays whole
// and the floors keep distinct drawing files.
void CFloorTable::InitFileNames(CString projName) {
    for (int i = 0; i < m_arrFloors.GetSize(); ++i) {
        CFloorItem* floor = FloorAt(m_arrFloors, i);
        CString number;
        number.Format("%f", ReadDouble(floor->m_strName));
        const int cut = number.Find(".000");
        if (cut >= 0) {
            number = number.Left(cut);
        } else {
            int len = number.GetLength();
            while (len > 0 && number[len - 1] == '0') --len;
            number = number.Left(len);
        }
        floor->m_strFileName = projName + "_" + number + ".dwg";
    }
}

void CFloorTable::SetOutLevel(double level) { m_dOutLevel = level; }
void CFloorTable::SetNatualLevel(double level) { m_dNaturalLevel = level; }
double CFloorTable::GetOutLevel() { return m_dOutLevel; }
double CFloorTable::GetNatualLevel() { return m_dNaturalLevel; }
