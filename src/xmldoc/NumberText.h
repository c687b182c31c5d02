// Numbers read from text (documents, host arrays) as the original platform's C library reads them with
// atof and atoi: leading white space skipped, then the leading decimal number, else 0. Only decimal
// forms are taken, so no text yields an infinity, a NaN or a hexadecimal value.
#pragma once

// Sign, digits, an optional point with digits, an optional exponent ("e", sign, digits; two or three
// exponent digits read alike). A null pointer, or text without a digit before the exponent, gives 0. A
// magnitude beyond the range of double gives the largest finite double of that sign.
double ReadDouble(const char* text);

// Sign and digits. A value beyond the range of int gives INT_MAX or INT_MIN. A null pointer gives 0, as
// does text without a leading digit.
int ReadInt(const char* text);
