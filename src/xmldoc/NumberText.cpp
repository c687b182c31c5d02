#include "NumberText.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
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

#ifdef _WIN32
// The Windows C library's names for the same calls.
using locale_t = _locale_t;
#define LC_NUMERIC_MASK LC_NUMERIC
locale_t newlocale(int category, const char* name, locale_t) { return _create_locale(category, name); }
double strtod_l(const char* text, char** end, locale_t loc) { return _strtod_l(text, end, loc); }
#endif

// The C locale, so that the point is the decimal separator whatever locale the host has set.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// The value of the decimal number in [start, end) when it can be had exactly without strtod: at most
// 19 significant digits making an integer below 2^53, scaled by a power of ten up to 10^22. Both are
// exact doubles, so the one multiplication or division rounds once, correctly, to what strtod gives.
// False otherwise (the caller then asks strtod).
bool ReadSimpleDecimal(const char* start, const char* end, double& value) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (FLT_EVAL_METHOD != 0) return false;  // the arithmetic must be plain double
    const char* p = start;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    unsigned long long mantissa = 0;
    int significant = 0;
    int exponent = 0;  // of the last digit taken into mantissa
    for (bool fraction = false; p < end; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (!IsDigit(*p)) break;
        if (significant == 0 && *p == '0') {
            if (fraction) --exponent;
            continue;
        }
        if (++significant > 19) return false;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        if (fraction) --exponent;
    }
    if (p < end) {  // the exponent: "e", an optional sign, digits
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        int e = 0;
        for (; p < end; ++p) {
            if (e > 1000) return false;
            e = e * 10 + (*p - '0');
        }
        exponent += negativeExponent ? -e : e;
    }
    if (mantissa > (1ull << 53)) return false;
    if (mantissa == 0) exponent = 0;
    if (exponent < -22 || exponent > 22) return false;
    double v = static_cast<double>(mantissa);
    v = exponent < 0 ? v / kPowers[-exponent] : v * kPowers[exponent];
    value = negative ? -v : v;
    return true;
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
    double value = 0.0;
    if (ReadSimpleDecimal(start, p, value)) return value;
    // The accepted text is plain decimal, which strtod reads exactly as atof would; it is copied so that
    // strtod cannot read on into a form this reader refuses (such as "0x1p3").
    const std::string number(start, p);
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

// Only the fixed notation (a decimal exponent from -4 to 5) is written here: it does not depend on how
// the C library writes exponents, which differs between C libraries. The six digits: value is scaled by
// an exact power of ten to [100000, 1000000), a single rounding, which is monotonic: a scaled value
// below (above) a half means the exact one is below (above) it too, so the nearest integer of the
// scaled value is the correctly rounded one. A scaled value at or near a half may be a tie, which C
// libraries round differently, or a value a C library that rounds from 17 digits rounds up: it is left
// to them.
int FormatG(double value, char* out) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    if (value == 0) {
        if (std::signbit(value)) {
            std::memcpy(out, "-0", 3);
            return 2;
        }
        std::memcpy(out, "0", 2);
        return 1;
    }
    const double a = std::fabs(value);
    if (!(a >= 1e-4 && a < 1e6) || FLT_EVAL_METHOD != 0) return -1;  // NaN fails the test as well
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e2 = static_cast<int>(bits >> 52) - 1023;  // a is normal: 2^e2 <= a < 2^(e2 + 1)
    int x = (e2 * 1233) >> 12;                           // floor(e2 * log10(2)): x or x + 1 is the exponent
    if (x < -5) x = -5;
    if (x > 5) x = 5;
    unsigned digits = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3) return -1;
        const int shift = 5 - x;
        if (shift < 0 || shift > 10) return -1;
        const double scaled = a * kPowers[shift];
        if (scaled < 100000.0) {  // the exponent is lower
            --x;
            continue;
        }
        if (scaled >= 1000000.0) {  // the exponent is higher
            ++x;
            continue;
        }
        const auto whole = static_cast<unsigned>(scaled);
        const double fraction = scaled - whole;
        if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) return -1;
        digits = fraction > 0.5 ? whole + 1 : whole;
        if (digits == 1000000) {  // rounds up to the next power of ten
            digits = 100000;
            ++x;
        }
        break;
    }
    if (x < -4 || x > 5) return -1;  // the exponent notation
    // The six digits two at a time, in a buffer long enough for the fixed-size copies below (out has
    // kFormatGSize bytes, more than the longest text and those copies' overshoot).
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char six[16] = {};
    std::memcpy(six, kPairs + 2 * (digits / 10000), 2);
    std::memcpy(six + 2, kPairs + 2 * (digits / 100 % 100), 2);
    std::memcpy(six + 4, kPairs + 2 * (digits % 100), 2);
    int k = 6;  // significant digits without trailing zeros
    while (k > 1 && six[k - 1] == '0') --k;
    char* o = out;
    if (value < 0) *o++ = '-';
    if (x < 0) {
        std::memcpy(o, "0.000000", 8);  // "0.", then -x - 1 zeros
        o += 1 - x;
        std::memcpy(o, six, 8);
        o += k;
    } else {
        std::memcpy(o, six, 8);
        o += x + 1;
        if (k > x + 1) {
            *o++ = '.';
            std::memcpy(o, six + x + 1, 8);
            o += k - x - 1;
        }
    }
    *o = '\0';
    return static_cast<int>(o - out);
}
