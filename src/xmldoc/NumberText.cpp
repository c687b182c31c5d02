#include "NumberText.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

// White space as the C locale's isspace sees it; never depends on the process locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// The C locale, so that the point is the decimal separator whatever locale the host has set.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

double ReadDouble(const char* text) {
    if (text == nullptr) return 0.0;
    const char* start = SkipSpace(text);
    const char* p = start;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (IsDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            p = q;
        }
    }
    // The accepted text is plain decimal, which strtod reads exactly as atof would; it is copied so that
    // strtod cannot read on into a form this reader refuses (such as "0x1p3").
    const std::string number(start, p);
    double value = 0.0;
    if (locale_t loc = CLocale()) {
        value = strtod_l(number.c_str(), nullptr, loc);
    } else {
        value = strtod(number.c_str(), nullptr);
    }
    if (value > DBL_MAX) return DBL_MAX;
    if (value < -DBL_MAX) return -DBL_MAX;
    return value;
}

int ReadInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate the magnitude in a wider type and stop growing it once it is out of range.
    long long magnitude = 0;
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    while (IsDigit(*p)) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}
