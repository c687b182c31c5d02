// Code page 936 and UTF-8 <-> UTF-16 conversion, checked against the code page's published table and
// Windows' best-fit table (read in place from the reference data).
#include <gtest/gtest.h>

#include <winapi.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Byte string of a table code (one byte up to 0xFF, else two).
std::string Bytes(unsigned code) {
    // Codes above 0xFF are split high byte first, the order in which a lead and trail byte stand
    // in text: 0xB5D8 becomes B5 D8, while 0x80 stays a single byte.
    if (code <= 0xFF) return std::string(1, static_cast<char>(code));
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The mappings of CP936.TXT: code -> UTF-16 unit. Lead-byte lines carry no character and are skipped.
std::map<unsigned, char16_t> LoadTable(const std::string& path) {
    // A file that can't be opened raises no error here: getline fails at once and the map comes
    // back empty, so the caller has to check the size.
    std::map<unsigned, char16_t> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, uni;
        // Searching for "0x" from position 0 only makes rfind a prefix test. A line with fewer
        // than two fields, or whose second field is not a hexadecimal number, is dropped here.
        if (!(fields >> code >> uni) || uni.rfind("0x", 0) != 0) continue;
        table[std::stoul(code, nullptr, 16)] = static_cast<char16_t>(std::stoul(uni, nullptr, 16));
    }
    return table;
}

// The WCTABLE section of bestfit936.txt: character -> code Windows writes for it, best fits included.
std::vector<std::pair<char16_t, unsigned>> LoadBestFit(const std::string& path) {
    // A vector keeps the entries in file order and keeps repeated characters, so its size is the
    // number of lines read, not of distinct characters.
    std::vector<std::pair<char16_t, unsigned>> entries;
    std::ifstream in(path);
    std::string line;
    // Entries count only from the WCTABLE heading on, and the flag stays set to the end of the
    // file. The fields stand in the opposite order to CP936.TXT: character first, then code.
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("WCTABLE", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("0x", 0) != 0) continue;
        std::istringstream fields(line);
        std::string uni, code;
        if (fields >> uni >> code) {
            entries.emplace_back(static_cast<char16_t>(std::stoul(uni, nullptr, 16)), std::stoul(code, nullptr, 16));
        }
    }
    return entries;
}

// Loads the published table afresh for each test. A skip or a failed assertion in SetUp keeps the
// test body from running, so the bodies may rely on a filled m_table and a valid m_dir.
class Cp936Table : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = vorntest::ReferenceDir();
        if (dir.empty()) GTEST_SKIP() << "reference data folder (../shared/reference) is absent";
        m_dir = dir + "/cp936";
        m_table = LoadTable(m_dir + "/CP936.TXT");
        // LoadTable reports no errors, so the entry count is what shows that the file was found
        // and parsed. Without it the loops over an empty table would pass having checked nothing.
        ASSERT_GT(m_table.size(), 20000u) << "CP936.TXT not read";
    }
    std::string m_dir;
    std::map<unsigned, char16_t> m_table;
};

TEST_F(Cp936Table, EveryMappingConvertsBothWays) {
    // Every failure is counted, but only the first ten are printed, so one systematic error
    // doesn't flood the log. The final EXPECT_EQ still shows the full number.
    int failures = 0;
    for (const auto& [code, uni] : m_table) {
        const std::string bytes = Bytes(code);
        const std::u16string wide(1, uni);
        std::u16string decoded = Cp936ToUtf16(bytes);
        std::string encoded = Utf16ToCp936(wide);
        // The same through the Win32 calls and through UTF-8.
        WCHAR w[4] = {};
        int nw = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w, 4);
        char m[4] = {};
        // Starts as TRUE, so the check passes only if the call itself writes FALSE for a character
        // that the code page has.
        BOOL usedDefault = TRUE;
        int nm = WideCharToMultiByte(CP_ACP, 0, &uni, 1, m, 4, nullptr, &usedDefault);
        std::string viaUtf8 = Utf8ToCp936(Cp936ToUtf8(bytes));
        // The order of the terms matters: nm is compared with the byte count before it is used as
        // a string length, so a failed call that returns 0 ends the expression early.
        bool ok = decoded == wide && encoded == bytes && nw == 1 && w[0] == uni && nm == static_cast<int>(bytes.size()) &&
                  std::string(m, static_cast<size_t>(nm)) == bytes && !usedDefault && viaUtf8 == bytes &&
                  Utf8ToUtf16(Cp936ToUtf8(bytes)) == wide;
        if (!ok && ++failures <= 10) ADD_FAILURE() << std::hex << "code 0x" << code << " <-> U+" << unsigned(uni);
    }
    EXPECT_EQ(failures, 0);
    std::printf("[ checked  ] %zu mappings of CP936.TXT both ways\n", m_table.size());
}

TEST_F(Cp936Table, UnmappedSequencesReadAsQuestionMark) {
    int failures = 0, unmapped = 0;
    // The ranges span every double-byte position: 126 lead bytes times 190 trail bytes (0x40 to
    // 0xFE without 0x7F) make 23940 pairs, of which those in the table are passed over.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            unsigned code = lead << 8 | trail;
            if (trail == 0x7F || m_table.count(code)) continue;
            ++unmapped;
            // The whole pair must give a single "?". Two would mean that the trail byte had been
            // read again as a character of its own.
            if (Cp936ToUtf16(Bytes(code)) != u"?" && ++failures <= 10) ADD_FAILURE() << std::hex << "0x" << code;
        }
    }
    // Now the high bytes on their own. A lead byte with nothing after it has no character, so it
    // must read as "?" just like a byte that can't start a pair.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (m_table.count(b)) continue;  // 0x80, the euro sign
        if (Cp936ToUtf16(Bytes(b)) != u"?" && ++failures <= 10) ADD_FAILURE() << std::hex << "lone 0x" << b;
    }
    EXPECT_EQ(failures, 0);
    std::printf("[ checked  ] %d unmapped double-byte sequences\n", unmapped);
}

TEST_F(Cp936Table, CharactersOutsideTheTableWriteAsQuestionMark) {
    std::map<char16_t, unsigned> reverse;
    // Only the keys are used, to ask whether the table has a character at all. If two codes shared
    // a character the later one would overwrite the earlier, which does no harm here.
    for (const auto& [code, uni] : m_table) reverse[uni] = code;
    int failures = 0;
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        // Surrogates are left out because a single one is not a character; the buffer-size test
        // below covers lone surrogates.
        if ((u >= 0xD800 && u <= 0xDFFF) || reverse.count(static_cast<char16_t>(u))) continue;
        const char16_t w = static_cast<char16_t>(u);
        char m[4] = {};
        // Starts as FALSE, the reverse of the mapping test, because here the call has to set it to
        // TRUE.
        BOOL usedDefault = FALSE;
        int n = WideCharToMultiByte(CP_ACP, 0, &w, 1, m, 4, nullptr, &usedDefault);
        if ((n != 1 || m[0] != '?' || !usedDefault) && ++failures <= 10) ADD_FAILURE() << std::hex << "U+" << u;
    }
    EXPECT_EQ(failures, 0);
}

// Windows' best-fit table writes some characters as look-alikes (an ASCII letter, a digit, "|");
// none of those substitutions may happen.
TEST_F(Cp936Table, BestFitIsNotApplied) {
    auto bestFit = LoadBestFit(m_dir + "/bestfit936.txt");
    // The best-fit list must hold more entries than the plain table, otherwise there could be no
    // extra characters to try. This also catches a file that is absent or has no WCTABLE heading.
    ASSERT_GT(bestFit.size(), m_table.size()) << "bestfit936.txt not read";
    std::map<char16_t, unsigned> reverse;
    for (const auto& [code, uni] : m_table) reverse[uni] = code;
    int bestFits = 0, failures = 0;
    for (const auto& [uni, code] : bestFit) {
        // Characters with a real mapping are legitimately written as their code. What remains are
        // those that only the best-fit table can write, and these must come out as "?".
        if (reverse.count(uni)) continue;
        ++bestFits;
        std::string written = Utf16ToCp936(std::u16string(1, uni));
        if (written != "?" && ++failures <= 10) {
            ADD_FAILURE() << std::hex << "U+" << unsigned(uni) << " written as 0x" << code;
        }
    }
    // Guards against passing with nothing tested, should the filter above remove every entry.
    EXPECT_GT(bestFits, 0);
    EXPECT_EQ(failures, 0);
    std::printf("[ checked  ] %d best-fit-only characters write as \"?\"\n", bestFits);
}

// ---- independent of the reference data ------------------------------------------------------------------

TEST(CodePage, KnownCharacters) {
    // Each row spells one text in three encodings, and the loop checks all six directions between
    // them. In D5 5C the second byte equals an ASCII backslash, so code that looks at single bytes
    // would split the character; the last row has a real backslash for contrast.
    struct Case {
        std::string gbk;
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {"\xA3\xBA", u"\uFF1A", "\xEF\xBC\x9A"},             // full-width colon
        {"\x80", u"\u20AC", "\xE2\x82\xAC"},                 // euro sign, single byte
        {"\xD5\x5C", u"\u8AA0", "\xE8\xAA\xA0"},             // trail byte 0x5C
        {"\xB5\xD8\xC9\xCF", u"\u5730\u4E0A", "\xE5\x9C\xB0\xE4\xB8\x8A"},
        {"a\\b", u"a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp936ToUtf16(c.gbk), c.wide) << c.utf8;
        EXPECT_EQ(Utf16ToCp936(c.wide), c.gbk) << c.utf8;
        EXPECT_EQ(Cp936ToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(Utf8ToCp936(c.utf8), c.gbk);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
        EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8);
    }
}

TEST(CodePage, MalformedInput) {
    // A lead byte takes the next byte with it only if that byte can be a trail byte. 0x30 and the
    // quote 0x22 lie below 0x40, so they survive as themselves, while AA A1 is a well-formed pair
    // without a mapping and is consumed whole as one "?".
    struct Case {
        std::string gbk;
        std::u16string wide;
    } gbkCases[] = {
        {"\x81", u"?"},           // lead byte at the end
        {"\x81\x30", u"?0"},      // not a trail byte: read on its own
        {"\xB0\"x", u"?\"x"},     // a quote after a stray lead byte survives
        {"\xFF", u"?"},
        {"\xAA\xA1", u"?"},       // user-defined area
        {"\xA1\x40", u"?"},       // user-defined area
    };
    for (const auto& c : gbkCases) EXPECT_EQ(Cp936ToUtf16(c.gbk), c.wide) << vorntest::U(c.gbk.c_str());

    // The number of U+FFFD marks is part of the contract. C0 can't start a sequence and A0 can't
    // follow ED, so each byte there is replaced by itself; E4 B8 is a valid beginning cut short
    // and gives one mark for both bytes.
    struct Utf8Case {
        std::string utf8;
        std::u16string wide;
    } utf8Cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE4\xB8", u"\uFFFD"},                // truncated
        {"a\xFFz", u"a\uFFFDz"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},    // outside the BMP: a surrogate pair
    };
    for (const auto& c : utf8Cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);

    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // The lone high surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split
    // before "a" because a hexadecimal escape would otherwise take the letter in as another digit.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(Utf16ToCp936(u"x\U0001F600y"), "x?y");  // one "?" per character, not per unit
    EXPECT_EQ(Utf8ToCp936("\xE2\x80\x9C"), "\xA1\xB0");  // left double quotation mark is in the code page
    EXPECT_EQ(Utf8ToCp936("\xC2\xAA"), "?");             // feminine ordinal: best fit would give "a"
}

TEST(CodePage, Win32CallSemantics) {
    const char* gbk = "a\xB5\xD8";  // "a" + one double-byte character
    WCHAR wide[8];

    // -1: zero-terminated, the terminator counted; size 0 asks for the size needed.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, -1, wide, 8), 3);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'\u5730');
    EXPECT_EQ(wide[2], 0);
    // With an explicit length no terminator is added or counted: three bytes give two units, where
    // -1 gave three.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, 3, wide, 8), 2);
    EXPECT_EQ(MultiByteToWideChar(936, 0, gbk, 3, wide, 8), 2);

    // Failing calls return 0 and set the thread's last error.
    BOOL flag = FALSE;
    char small[2];
    // The calls are wrapped in functions so that each one runs inside the loop, right after the
    // last error is cleared. Both "too small" rows are short by one: "a", one character and the
    // terminator need 3 units, and U+5730 with its terminator needs 3 bytes.
    struct Failure {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } failures[] = {
        {"buffer too small", [&] { return MultiByteToWideChar(CP_ACP, 0, gbk, -1, wide, 2); }, ERROR_INSUFFICIENT_BUFFER},
        {"unknown code page", [&] { return MultiByteToWideChar(1252, 0, gbk, -1, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"empty input", [&] { return MultiByteToWideChar(CP_ACP, 0, gbk, 0, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"wide: too small",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"\u5730", -1, small, 2, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"wide: unknown code page", [&] { return WideCharToMultiByte(437, 0, u"a", -1, nullptr, 0, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide: UTF-8 reporting a default",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &flag); }, ERROR_INVALID_PARAMETER},
    };
    for (const Failure& f : failures) {
        // Clears what the previous row left behind; several rows expect the same code, and a call
        // that forgot to set it would otherwise pass.
        SetLastError(0);
        EXPECT_EQ(f.call(), 0) << f.what;
        EXPECT_EQ(GetLastError(), f.error) << f.what;
    }

    // UTF-16 -> code page 936 and UTF-8, usedDefaultChar reporting.
    char out[16];
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u5730:", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u5730:", -1, out, 16, nullptr, &usedDefault), 4);
    EXPECT_STREQ(out, "\xB5\xD8:");
    EXPECT_FALSE(usedDefault);
    // U+00C0 has no code in the page, so "?" stands in and the flag turns TRUE. The length 2
    // leaves out the terminator, hence the comparison by length below instead of as a C string.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00C0x", 2, out, 16, nullptr, &usedDefault), 2);
    EXPECT_EQ(std::string(out, 2), "?x");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00C0", 1, out, 16, "*", &usedDefault), 1);
    EXPECT_EQ(out[0], '*');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\uFF1A", -1, out, 16, nullptr, nullptr), 4);
    EXPECT_STREQ(out, "\xEF\xBC\x9A");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xEF\xBC\x9A", -1, wide, 8), 2);
    EXPECT_EQ(wide[0], u'\uFF1A');
}

// The calls copy ASCII straight through and write without checks when the buffer has room for the
// longest possible result; every buffer size must still give the whole text or fail with
// ERROR_INSUFFICIENT_BUFFER after filling what fits, with or without the terminator counted.
TEST(CodePage, EveryBufferSizeGivesTheWholeTextOrFails) {
    // The length 11 takes in the literal's own terminator, so that text has a zero inside and
    // another at its end. "x\x81" ends in a lead byte without a partner.
    const std::string gbkCases[] = {
        "plain ascii", std::string("nul\0inside", 11), "\xB5\xD8\xC9\xCF", "ab\xB5\xD8" "cd", "x\x81", "\x80\xFF?",
        "1F\xA3\xBA" "3.6\xB2\xE3",
    };
    for (const std::string& gbk : gbkCases) {
        for (bool terminated : {false, true}) {
            // With -1 the call stops at the first zero, while the expected text holds everything,
            // so the two could not match.
            if (terminated && gbk.find('\0') != std::string::npos) continue;
            std::u16string expected = Cp936ToUtf16(gbk);
            if (terminated) expected.push_back(0);
            const int len = terminated ? -1 : static_cast<int>(gbk.size());
            EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk.data(), len, nullptr, 0), static_cast<int>(expected.size()));
            // Starts at 1 because size 0 asks for the length. A text of n bytes gives at most n
            // units plus a terminator, so the upper bound goes past the longest result.
            for (size_t cap = 1; cap <= gbk.size() + 2; ++cap) {
                // One unit more than the call is told about, all filled with "#", so that a write
                // past cap shows up. For B5 D8 C9 CF without terminator, cap 1 must leave one unit
                // of text and one "#", and return 0.
                std::u16string buf(cap + 1, u'#');
                SetLastError(0);
                int n = MultiByteToWideChar(CP_ACP, 0, gbk.data(), len, buf.data(), static_cast<int>(cap));
                const size_t fits = std::min(cap, expected.size());
                EXPECT_EQ(buf.substr(0, fits), expected.substr(0, fits)) << vorntest::U(gbk.c_str()) << " cap " << cap;
                EXPECT_EQ(buf.substr(fits), std::u16string(cap + 1 - fits, u'#')) << "wrote past the text, cap " << cap;
                if (cap >= expected.size()) {
                    EXPECT_EQ(n, static_cast<int>(expected.size())) << cap;
                } else {
                    EXPECT_EQ(n, 0) << cap;
                    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << cap;
                }
            }
        }
    }

    const std::u16string wideCases[] = {
        u"plain ascii", std::u16string(u"nul\0inside", 11), u"\u5730\u4E0A", u"ab\u5730cd", u"a\u00C0b",
        u"x\U0001F600y", std::u16string(u"lone ") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"\u5730",
    };
    for (const std::u16string& wide : wideCases) {
        for (UINT codePage : {UINT(CP_ACP), UINT(CP_UTF8)}) {
            for (bool terminated : {false, true}) {
                if (terminated && wide.find(u'\0') != std::u16string::npos) continue;
                std::string expected = codePage == CP_UTF8 ? Utf16ToUtf8(wide) : Utf16ToCp936(wide);
                if (terminated) expected.push_back('\0');
                // None of the wide texts contains a "?", so one in the code page output can only
                // come from a replaced character.
                const bool defaults = codePage == CP_ACP && expected.find('?') != std::string::npos;
                const int len = terminated ? -1 : static_cast<int>(wide.size());
                EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), len, nullptr, 0, nullptr, nullptr),
                          static_cast<int>(expected.size()));
                // A UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two
                // units), so this bound also lies past the longest result with its terminator.
                for (size_t cap = 1; cap <= 3 * wide.size() + 2; ++cap) {
                    std::string buf(cap + 1, '#');
                    // Starts as the opposite of what is expected, so a call that leaves the flag
                    // alone fails. For UTF-8 the pointer must stay null, since that code page
                    // rejects the report with ERROR_INVALID_PARAMETER.
                    BOOL usedDefault = !defaults;
                    BOOL* report = codePage == CP_ACP ? &usedDefault : nullptr;
                    SetLastError(0);
                    int n = WideCharToMultiByte(codePage, 0, wide.data(), len, buf.data(), static_cast<int>(cap), nullptr,
                                                report);
                    // The cut is made by bytes, not characters: "ab", U+5730, "cd" in code page
                    // 936 with cap 3 must leave "ab" and the lone lead byte B5.
                    const size_t fits = std::min(cap, expected.size());
                    EXPECT_EQ(buf.substr(0, fits), expected.substr(0, fits)) << codePage << " cap " << cap;
                    EXPECT_EQ(buf.substr(fits), std::string(cap + 1 - fits, '#')) << "wrote past the text, cap " << cap;
                    if (cap >= expected.size()) {
                        EXPECT_EQ(n, static_cast<int>(expected.size())) << cap;
                        if (report != nullptr) {
                            EXPECT_EQ(usedDefault != FALSE, defaults) << cap;
                        }
                    } else {
                        EXPECT_EQ(n, 0) << cap;
                        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << cap;
                    }
                }
            }
        }
    }
}

}  // namespace
