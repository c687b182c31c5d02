// Numbers read from text (documents, host arrays) as the original platform's C library reads them with
// atof and atoi: leading white space skipped, then the leading decimal number, else 0. Only decimal
// forms are taken, so no text yields an infinity, a NaN or a hexadecimal value.
#pragma once

#include <string>

// Sign, digits, an optional point with digits, an optional exponent ("e", sign, digits; two or three
// exponent digits read alike). A null pointer, or text without a digit before the exponent, gives 0. A
// magnitude beyond the range of double gives the largest finite double of that sign.
double ReadDouble(const char* text);

// ReadDouble of the ASCII start of wide text too long for ReadDoubleUnits' buffer.
template <class Unit>
double ReadLongDouble(const Unit* text, unsigned n) {
    std::string ascii;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned u = static_cast<unsigned>(text[i]);
        if (u == 0 || u >= 0x80) break;
        ascii += static_cast<char>(u);
    }
    return ReadDouble(ascii.c_str());
}

// ReadDouble of wide text of n units, with the result of reading its code page 936 form: a number is
// plain ASCII, and any unit beyond ASCII (which code page 936 writes as bytes beyond ASCII, or '?') ends
// it, as a zero unit ends the text. The leading ASCII run is read in place of the whole conversion.
template <class Unit>
double ReadDoubleUnits(const Unit* text, unsigned n) {
    if (text == nullptr) return 0.0;
    char ascii[128];
    unsigned i = 0;
    for (; i < n && i + 1 < sizeof ascii; ++i) {
        const unsigned u = static_cast<unsigned>(text[i]);
        if (u == 0 || u >= 0x80) break;
        ascii[i] = static_cast<char>(u);
    }
    if (i + 1 == sizeof ascii && i < n) return ReadLongDouble(text, n);
    ascii[i] = '\0';
    return ReadDouble(ascii);
}

// "%g" of value as the C library writes it in the "C" locale, into out (at least kFormatGSize bytes),
// for the values whose six significant digits are decided without the C library: every finite value
// but exact ties at the sixth digit and values beyond 1e-17..1e27. Returns the length, or -1 when the
// caller must ask the C library (CString::Format) instead.
constexpr int kFormatGSize = 32;
int FormatG(double value, char* out);

// Sign and digits. A value beyond the range of int gives INT_MAX or INT_MIN. A null pointer gives 0, as
// does text without a leading digit.
int ReadInt(const char* text);
