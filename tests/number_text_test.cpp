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
