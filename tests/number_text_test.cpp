// Numbers read from text as the original platform's atof and atoi read them: the leading decimal number
// after white space, else 0; never a hexadecimal value, an infinity or a NaN.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xmldoc/NumberText.h"

TEST(NumberText, ReadDoubleTakesOnlyTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"2.8m", 2.8},
        {"  \t\n\v\f\r-1.5e3x", -1500.0},
        {"+3", 3.0},
        {".5", 0.5},
        {"7.", 7.0},
        {"1.23457e+006", 1234570.0},  // three exponent digits, as the original platform writes them
        {"1.23457e+06", 1234570.0},
        {"2E-2", 0.02},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"4e-x", 4.0},
        {"0x1p3", 0.0},
        {"0X10", 0.0},
        {"inf", 0.0},
        {"-infinity", 0.0},
        {"nan", 0.0},
        {"NAN(1)", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {"-.", 0.0},
        {".e5", 0.0},
        {"e5", 0.0},
        {"- 5", 0.0},
        {"1,5", 1.0},
        {"1e-400", 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadDouble(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(ReadDouble(nullptr), 0.0);
}

TEST(NumberText, ReadDoubleNeverGivesAnInfinity) {
    EXPECT_EQ(ReadDouble("1e999"), DBL_MAX);
    EXPECT_EQ(ReadDouble("-1e999"), -DBL_MAX);
    EXPECT_TRUE(std::isfinite(ReadDouble("9999999999e99999999999999")));
}

// Every decimal reads to the very double the C library's strtod gives, bit for bit: short numbers as
// the documents hold them, the edges of exact arithmetic (2^53, 10^22, 19 digits) and random ones.
TEST(NumberText, ReadDoubleMatchesStrtodBitForBit) {
    std::vector<std::string> texts = {"0",          "-0",          "-0.0",        "0.1",           "0.3",
                                      "3.3",        "-450",        "13.5",        "1.23457e+06",   "2.5e-3",
                                      "9007199254740992", "9007199254740993", "9007199254740993.0",
                                      "1e22",       "1e23",        "1e-22",       "1e-23",         "123456789012345678",
                                      "1234567890123456789", "12345678901234567890", "0.000000000000000000001",
                                      "4.9406564584124654e-324", "1.7976931348623157e308", "8.98846567431158e307",
                                      "00000.000123", "100000000000000000000000", "7.e5", ".5e-21",
                                      "2.2250738585072014e-308", "1e+006", "0e999", "5e-324"};
    std::mt19937_64 random(20240527);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        const unsigned long long digits = random() % 100000000000000000ull;
        const int scale = static_cast<int>(random() % 60) - 30;
        switch (i % 3) {
            case 0: std::snprintf(text, sizeof text, "%llue%d", digits, scale); break;
            case 1: std::snprintf(text, sizeof text, "-%llu.%03llu", digits % 100000, digits % 1000); break;
            default: std::snprintf(text, sizeof text, "%.*g", 1 + i % 17, std::ldexp(static_cast<double>(digits), scale)); break;
        }
        texts.push_back(text);
    }
    for (const std::string& t : texts) {
        const double expected = std::strtod(t.c_str(), nullptr);
        const double got = ReadDouble(t.c_str());
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << '"' << t << "\" reads " << got << ", strtod "
                                                               << expected;
    }
}

TEST(NumberText, ReadIntTakesSignAndDigits) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"2.7", 2},
        {" \t-12x", -12},
        {"+5", 5},
        {"0x10", 0},
        {"1e3", 1},
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadInt(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(ReadInt(nullptr), 0);
}

// The writers' "%g" must write what the C library writes for every value it takes, and leave the rest
// (the exponent form, ties at the sixth digit, infinities, NaNs) to it: random bit patterns, short
// decimals and their neighbours, exact ties, the edges of the fixed form, zeros.
TEST(NumberText, FormatGWritesWhatPrintfWrites) {
    std::vector<double> values = {0.0,      -0.0,       1e-4,       9.99995e-5, 99999.95, 999999.5, 999999.4,
                                  -999999.5, 1e6,       123456.5,   0.5,        2.5,      -3.3,     0.15,
                                  1e300,    5e-324,     HUGE_VAL,   -HUGE_VAL,  std::nan(""), -std::nan("")};
    std::mt19937_64 random(11);
    for (int i = 0; i < 50000; ++i) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(static_cast<double>(static_cast<int64_t>(bits % 20000000) - 10000000) / (1 << (i % 12)));
    }
    for (int i = 0; i < 20000; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(random() % 10000000),
                      static_cast<int>(random() % 16) - 12);
        const double v = std::strtod(text, nullptr);
        values.insert(values.end(), {v, -v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
    }
    // The edges of the fixed form and of every sixth-digit rounding to a new power of ten.
    for (double edge = 1e-5; edge < 1e7; edge *= 10) {
        for (double v : {edge, edge * 0.999995, edge * 9.999995}) {
            values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
        }
    }
    int fast = 0;
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        char got[kFormatGSize];
        const int n = FormatG(v, got);
        if (n < 0) continue;
        ++fast;
        EXPECT_EQ(std::string(got, static_cast<size_t>(n)), expected) << "bits of the value: " << std::hexfloat << v;
        EXPECT_EQ(got[n], '\0');
    }
    EXPECT_GT(fast, 40000);
    // What documents hold is written here, not by the C library; what the fixed form cannot write is not.
    for (double v : {600.0, 7.5, -0.000123457, 12.3457, 999999.0, 0.0001}) {
        char got[kFormatGSize];
        EXPECT_GT(FormatG(v, got), 0) << v;
    }
    for (double v : {1e6, 9.99999e-5, 999999.5, 0.5e-300, HUGE_VAL, std::nan("")}) {
        char got[kFormatGSize];
        EXPECT_EQ(FormatG(v, got), -1) << v;
    }
}

// A number read from wide text reads as ReadDouble reads the text's code page 936 form: any unit
// beyond ASCII and a zero unit end it, and a run longer than the reader's buffer is read whole.
TEST(NumberText, ReadDoubleUnitsReadsAsTheMultibyteText) {
    const std::u16string longRun = u"1" + std::u16string(200, u'0') + u"e-190";
    struct Case {
        std::u16string text;
        double expected;
    };
    const Case cases[] = {
        {u"  -3.5e2x", -350.0},
        {u"12\u4E2D", 12.0},          // a Chinese character ends the number
        {u"\uFF11\uFF12", 0.0},       // full-width digits are no digits
        {u"12\u00B2", 12.0},          // nor is a superscript two
        {u"1\u0E35\u0131", 1.0},      // units whose low byte is a digit
        {u"1.5\u00A0e3", 1.5},        // a no-break space ends it before the exponent
        {std::u16string(u"7\0" u"5", 3), 7.0},
        {u"", 0.0},
        {longRun, 1e10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDoubleUnits(c.text.data(), static_cast<unsigned>(c.text.size())), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_EQ(ReadDoubleUnits(static_cast<const char16_t*>(nullptr), 0), 0.0);
}
