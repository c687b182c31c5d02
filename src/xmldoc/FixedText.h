// A fixed text of the library: its code page 936 bytes (what the library uses) with its UTF-8 spelling
// beside it (what a reader and the tests see). Tests check that each pair spells the same text.
#pragma once

struct FixedText {
    const char* gbk;
    const char* utf8;
    constexpr operator const char*() const { return gbk; }
};
