// Numbers read from text as the original platform's atof and atoi read them: the leading decimal number
// after white space, else 0; never a hexadecimal value, an infinity or a NaN.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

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
