// The MFC and Win32 subset of the platform layer: CString, the arrays, CFileFind, the message boxes,
// the file calls, INI reading, the clock and paths.
#include <gtest/gtest.h>

#include <afx.h>
#include <platform_test.h>
#include <winapi.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using vorntest::G;
using vorntest::U;

namespace {

// Characters whose trail byte is an ASCII character: 丄 = 81 41 ("A"), 乤 = 81 61 ("a"),
// 乗 = 81 5C and 誠 = D5 5C ("\").

// ---- CString ------------------------------------------------------------------------------------------

TEST(CString, FindNeverStartsInsideADoubleByteCharacter) {
    struct Case {
        const char* text;  // UTF-8
        const char* what;  // UTF-8, a single ASCII character or a substring
        int start;
        int expected;
    } cases[] = {
        {"誠\\", "\\", 0, 2},
        {"誠", "\\", 0, -1},
        {"丄A", "A", 0, 2},
        {"乤a", "a", 0, 2},
        {"a乤a", "a", 1, 3},
        {"丄A", "A", 1, 2},      // a start inside 丄 moves on to the next character
        {"x誠\\y", "\\y", 0, 3},
        {"誠\\", "\\", 3, -1},
        {"地上层", "上", 0, 2},
        {"乗乗\\", "\\", 0, 4},
        {"abc", "", 1, 1},
    };
    // Each row runs through the string overload. Rows whose search text is one byte long run
    // through the char overload as well, and both must give the same offset. "上" is two bytes and
    // "" is none, so those rows skip the second check.
    for (const Case& c : cases) {
        CString s = G(c.text);
        CString what = G(c.what);
        EXPECT_EQ(s.Find(what, c.start), c.expected) << c.text << " / " << c.what;
        if (what.GetLength() == 1) {
            EXPECT_EQ(s.Find(what[0], c.start), c.expected) << c.text << " / char " << c.what;
        }
    }
    // The bytes are 61 5C D5 5C. A plain scan from the end would stop at 3, inside 誠; the answer
    // is 1.
    EXPECT_EQ(G("a\\誠").ReverseFind('\\'), 1);
    EXPECT_EQ(G("誠").ReverseFind('\\'), -1);
}

TEST(CString, CaseMappingLeavesTrailBytesAlone) {
    // A mapping that went byte by byte would turn 乤 (81 61) into 81 41, which is 丄, a different
    // character. The second and third rows pair such a character with a real letter, so the letter
    // must change and the trail byte must not.
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"AbC", "abc", "ABC"},
        {"丄A", "丄a", "丄A"},
        {"乤a", "乤a", "乤A"},
        {"é地Z", "é地z", "é地Z"},  // only ASCII letters change
    };
    for (const Case& c : cases) {
        // Two copies, since MakeLower and MakeUpper change the string they are called on.
        CString lower = G(c.text), upper = G(c.text);
        EXPECT_EQ(U(lower.MakeLower()), c.lower);
        EXPECT_EQ(U(upper.MakeUpper()), c.upper);
    }
}

TEST(CString, TrimAndReplaceKeepDoubleByteCharacters) {
    // The bytes are 61 D5 5C 5C 5C. Trimming takes the last two and has to stop at the third,
    // which belongs to 誠; the repeated call shows that nothing more comes off.
    CString s = G("a誠\\\\");
    EXPECT_EQ(U(s.TrimRight('\\')), "a誠");
    EXPECT_EQ(U(s.TrimRight('\\')), "a誠");  // the trail byte 5C stays
    // This text holds four 5C bytes, but two of them are trail bytes of 誠 and 乗, so Replace may
    // count and change only the other two.
    CString path = G("誠\\乗\\x");
    EXPECT_EQ(path.Replace("\\", "/"), 2);
    EXPECT_EQ(U(path), "誠/乗/x");
    // The blank between x and y is inside the text and survives both trims.
    CString blanks(" \t x y \r\n");
    EXPECT_EQ(blanks.TrimLeft().TrimRight(), "x y");
}

TEST(CString, CompareIsMultibyteOrder) {
    // The two sign columns differ only in the "Z" and "a" row: 5A is below 61 as a byte, but z
    // sorts after a once case is folded.
    struct Case {
        const char* a;  // code page 936 bytes
        const char* b;
        int sign;
        int signNoCase;
    } cases[] = {
        {"a", "b", -1, -1},
        {"abc", "abc", 0, 0},
        {"ab", "a", 1, 1},             // a prefix sorts first
        {"12.10", "12.9", -1, -1},     // text, not numbers
        {"Z", "a", -1, 1},             // case folding only in CompareNoCase
        {"\xFF", "\x81\x40", -1, -1},  // a single byte is below every double-byte character
        {"\x80", "\x81\x40", -1, -1},
        {"\x81\x40", "\x81\x41", -1, -1},
        {"\x81\x41", "\x81\x61", -1, -1},  // trail bytes are not letters
        {"\xB5\xD8", "\xB5\xD8", 0, 0},
    };
    // Reduces a result to -1, 0 or 1, because a comparison promises only the sign of its result.
    // For -5 it gives 0 - 1 = -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(CString(c.a).Compare(c.b)), c.sign) << U(c.a) << " vs " << U(c.b);
        // The order has to be antisymmetric: swapping the operands flips the sign, and equal
        // strings stay at 0.
        EXPECT_EQ(sign(CString(c.b).Compare(c.a)), -c.sign) << U(c.b) << " vs " << U(c.a);
        EXPECT_EQ(sign(CString(c.a).CompareNoCase(c.b)), c.signNoCase) << U(c.a) << " vs " << U(c.b);
        EXPECT_EQ(CString(c.a) < CString(c.b), c.sign < 0);
    }
}

TEST(CString, FormatFollowsPrintf) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // Parameters are taken by value, so string literals decay to the const char* that a
    // printf-style argument list needs. The result is copied out as std::string before s goes
    // away.
    auto fmt = [](auto... args) {
        CString s;
        s.Format(args...);
        return s.str();
    };
    // Formatting happens while this table is built, and the loop below only compares. The double
    // nearest to 2.345 lies slightly above the tie, which is why two decimals give 2.35 and not
    // 2.34.
    Case cases[] = {
        {fmt("%g", 1234567.0), "1.23457e+06"},
        {fmt("%g", 0.5), "0.5"},
        {fmt("%f", 1.5), "1.500000"},
        {fmt("%.2f", 2.345), "2.35"},
        {fmt("%d,%s", -7, "\xB5\xD8"), "-7,\xB5\xD8"},
        {fmt("%s", std::string(1000, 'x').c_str()), std::string(1000, 'x')},  // longer than any fixed buffer
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// "%g" has paths of its own (the library writes every number with it); it must write what printf
// writes for every kind of value: random bit patterns, short decimals and their neighbours, exact ties
// at the sixth digit, powers of two and of ten, the edges of the fixed and exponent forms, subnormals,
// zeros, infinities and NaNs.
TEST(CString, FormatGMatchesPrintf) {
    std::vector<double> values = {0.0,     -0.0,    1e-5,     1e-4,     99999.95, 999999.5, 9999995.0, 1234565.0,
                                  0.15,    2.5,     -3.3,     1e300,    5e-324,   1e16,     123456.0,  -1e-310,
                                  HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
    // The fixed seed makes the generator yield the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // Any 64-bit pattern is a valid double to format, including NaNs with odd payloads. The
        // bytes are copied with memcpy because reading them through a cast pointer would break the
        // aliasing rules.
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        // The numerator runs from -10000000 to 9999999 and the divisor is a power of two from 1 to
        // 2048, so the division is exact and yields numbers with short binary fractions.
        values.push_back(static_cast<double>(static_cast<int64_t>(bits % 20000000) - 10000000) / (1 << (i % 12)));
    }
    // 2^-1074 is the smallest subnormal; in steps of 7 the exponent ends at 1019, still inside the
    // range of a finite double.
    for (int e = -1074; e < 1024; e += 7) values.push_back(std::ldexp(1.0, e));
    // Short decimals as documents hold them, at every exponent, with their neighbours on both sides.
    for (int i = 0; i < 20000; ++i) {
        // Builds text such as "1234567e-3" and lets strtod round it to the nearest double,
        // 1234.567, just as a number read from text would be. The digits have at most seven places
        // and the exponent runs from -30 to 29.
        char text[48];
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(random() % 10000000),
                      static_cast<int>(random() % 60) - 30);
        const double v = std::strtod(text, nullptr);
        // nextafter moves by one representable step, so the pair around v shows whether a shortcut
        // rounds correctly just below and just above a short decimal.
        values.insert(values.end(), {v, -v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
    }
    // Powers of ten and the rounding edges of the sixth digit (x99999.5, x.5 ties of six-digit numbers,
    // 999999.5), each with its neighbours.
    for (int e = -20; e <= 30; ++e) {
        const double scale = std::pow(10.0, e);
        // At scale 10^5 the factor 9.999995 gives about 999999.5. Rounding that to six digits
        // carries into a seventh, so "%g" has to leave the fixed form and write 1e+06.
        for (double m : {1.0, 9.999995, 9.99999499999, 1.000005, 1.234565, 5.0, 9.5}) {
            const double v = m * scale;
            values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // For example 100000.5 must become 100000 and 100001.5 must become 100002.
        values.push_back(static_cast<double>(100000 + random() % 900000) + 0.5);  // exact ties: to even
        values.push_back(static_cast<double>(random() % 2000000) / 4 - 250000);      // halves and quarters
    }
    for (int i = 0; i < 2000; ++i) {  // subnormals
        // Values below 2^52 leave the sign and exponent bits at zero, which makes the pattern a
        // positive subnormal, or zero itself.
        const uint64_t bits = random() % (uint64_t{1} << 52);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    // snprintf of the C library is the reference, so no expected text is written by hand. "%g"
    // keeps six digits, so 64 bytes are ample. On a mismatch the hexfloat form names the exact
    // value, where a decimal one could hide the last bit.
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        CString s;
        s.Format("%g", v);
        EXPECT_EQ(s.str(), expected) << "bits of the value: " << std::hexfloat << v;
    }
}

TEST(CString, PartsAndBuffer) {
    // Out-of-range arguments are clamped, not rejected. In Mid(-3, 2) the start moves up to 0 and
    // the count stays 2, giving "ab"; a count past the end is cut, and a negative count means
    // nothing.
    CString s("abcdef");
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    EXPECT_EQ(s.Mid(4, 100), "ef");
    EXPECT_EQ(s.Mid(10), "");
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Left(10), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(-1), "");
    EXPECT_EQ(CString('x', 3), "xxx");
    // The cast selects the const char* constructor; a null pointer must give an empty string.
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");

    CString b;
    // Writing through the pointer leaves the string's own length out of date. ReleaseBuffer
    // without an argument measures it again up to the terminator, so the length becomes 2 and not
    // 10.
    char* p = b.GetBuffer(10);
    std::strcpy(p, "hi");
    b.ReleaseBuffer();
    EXPECT_EQ(b, "hi");
    EXPECT_EQ(b.GetLength(), 2);
    // A second GetBuffer keeps the existing text, so changing one character turns "hi" into "ho".
    // Here the length is given and no terminator is searched for.
    b.GetBuffer(5)[1] = 'o';
    b.ReleaseBuffer(2);
    EXPECT_EQ(b, "ho");
}

// ---- arrays ---------------------------------------------------------------------------------------------

TEST(Arrays, StringArrayGrowsAndShrinks) {
    CStringArray a;
    // Writing past the end of an empty array extends it to index + 1 = 3 elements and leaves the
    // skipped slots as empty strings.
    a.SetAtGrow(2, "c");
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[0], "");
    EXPECT_EQ(a[2], "c");
    a.SetAt(0, "a");
    // The array goes from {"", "", "c"} through {"a", "", "c"} to {"a", "b", "", "c"}: SetAt
    // overwrites, while InsertAt moves the rest up.
    a.InsertAt(1, "b");
    EXPECT_EQ(vorntest::ToVector(a), (std::vector<std::string>{"a", "b", "", "c"}));
    a.RemoveAt(2);
    // Add returns the index of the new element, which is the size before the call.
    EXPECT_EQ(a.Add("d"), 3);
    a.SetSize(2);
    EXPECT_EQ(vorntest::ToVector(a), (std::vector<std::string>{"a", "b"}));
    // Slot 2 held "c" before the array shrank to two elements. Growing again must give a fresh
    // empty string, not the old value.
    a.SetSize(3);
    EXPECT_EQ(a[2], "");
    EXPECT_EQ(a.GetUpperBound(), 2);
    // Append returns the index of the first element it added, here the old size 3. Source and
    // target are the same object, so the number of elements to copy must be fixed before the array
    // grows.
    EXPECT_EQ(a.Append(a), 3);  // appending itself doubles it
    EXPECT_EQ(a.GetSize(), 6);
    CStringArray b;
    // Copy must duplicate the elements: clearing a afterwards leaves all six in b.
    b.Copy(a);
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.GetSize(), 6);
}

TEST(Arrays, ObArrayHoldsPointersWithoutOwning) {
    // These are locals, so an array that deleted its elements would free stack objects in RemoveAt
    // or RemoveAll below.
    CStringArray x, y;
    CObArray a;
    a.SetSize(2);
    EXPECT_EQ(a[0], nullptr);
    a.SetAtGrow(3, &y);
    a.SetAt(0, &x);
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[2], nullptr);
    // The array goes from {x, null, null, y} to {y, y, x, null, null, y}. The same pointer may
    // appear more than once. Removing three from the front then leaves {null, null, y}.
    a.InsertAt(0, &y, 2);
    EXPECT_EQ(a.GetSize(), 6);
    EXPECT_EQ(a.GetAt(2), &x);
    a.RemoveAt(0, 3);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[2], &y);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
}

// ---- CFileFind ------------------------------------------------------------------------------------------

struct Found {
    // One entry as the finder reported it, with its texts converted to UTF-8 so that they compare
    // with the literals in the tests.
    std::string name, title, path;
    bool directory, dots;
};

// Collects every match in the order the finder gives them, and returns an empty list when FindFile
// fails. The attribute mask and IsDirectory are two ways to the same fact, so they are compared
// for each entry.
std::vector<Found> FindAll(const CString& pattern) {
    std::vector<Found> found;
    CFileFind finder;
    BOOL more = finder.FindFile(pattern);
    while (more) {
        // FindNextFile moves to an entry and says whether another one follows. The entry must be
        // read after the call even when it returns FALSE, or the last match would be lost.
        more = finder.FindNextFile();
        found.push_back(Found{U(finder.GetFileName()), U(finder.GetFileTitle()), U(finder.GetFilePath()),
                              finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != 0, finder.IsDots() != 0});
        EXPECT_EQ(finder.IsDirectory() != 0, found.back().directory);
    }
    finder.Close();
    return found;
}

// Returns a set because the order in which a folder is listed is not part of what the tests
// expect.
std::set<std::string> Names(const std::vector<Found>& found) {
    std::set<std::string> names;
    for (const Found& f : found) names.insert(f.name);
    return names;
}

TEST(FileFind, ListsAFolderWithChineseNames) {
    vorntest::TempDir dir;
    std::filesystem::create_directory(vorntest::Path(dir.file("誠层")));  // trail byte 5C in the folder name
    const std::string folder = dir.file("誠层");
    vorntest::WriteFile(folder + "/地上.xml", "1");
    vorntest::WriteFile(folder + "/a.b.txt", "2");
    vorntest::WriteFile(folder + "/乗.txt", "3");  // 81 5C: a mask that ends in a trail byte 5C
    std::filesystem::create_directory(vorntest::Path(folder + "/sub.d"));

    // The folder is written through a "/" path in UTF-8 and searched through a "\" path in code
    // page 936, so both spellings must reach the same place.
    const CString root = G(dir.path() + "\\誠层");
    std::vector<Found> found = FindAll(root + "\\*.*");
    EXPECT_EQ(Names(found), (std::set<std::string>{".", "..", "地上.xml", "a.b.txt", "乗.txt", "sub.d"}));
    for (const Found& f : found) {
        // The path is the folder as the pattern spelled it, a backslash and the name.
        EXPECT_EQ(f.path, U(root) + "\\" + f.name);
        EXPECT_EQ(f.dots, f.name == "." || f.name == "..");
        EXPECT_EQ(f.directory, f.dots || f.name == "sub.d") << f.name;
        if (f.name == "地上.xml") {
            EXPECT_EQ(f.title, "地上");
        } else if (f.name == "a.b.txt") {
            // The title loses only the last extension.
            EXPECT_EQ(f.title, "a.b");
        }
    }

    // "/" separators, a narrower mask, ASCII case ignored as Windows does.
    EXPECT_EQ(Names(FindAll(G(folder + "/*.XML"))), (std::set<std::string>{"地上.xml"}));
    // "?" stands for one character, not one byte: it has to take both bytes of 地.
    EXPECT_EQ(Names(FindAll(G(folder + "/?上.*"))), (std::set<std::string>{"地上.xml"}));
    // Without a wildcard the pattern names one entry, and folders match as well as files.
    EXPECT_EQ(Names(FindAll(G(folder + "/sub.d"))), (std::set<std::string>{"sub.d"}));
    // The pattern ends in 5C 81 5C 2A. Splitting at the last 5C byte would cut 乗 in half and leave
    // "*" as the mask, which matches everything in the folder.
    EXPECT_EQ(Names(FindAll(root + G("\\乗*"))), (std::set<std::string>{"乗.txt"}));
}

TEST(FileFind, NothingFound) {
    vorntest::TempDir dir;
    CFileFind finder;
    // A missing folder and, below, an existing folder without a match both end in FALSE; after
    // either one the finder has no entry to step to or name.
    EXPECT_FALSE(finder.FindFile(G(dir.path() + "\\missing\\*.*")));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_FALSE(finder.FindFile(G(dir.path() + "\\*.xml")));
    EXPECT_EQ(finder.GetFileName(), "");
    // The last FindNextFile reports FALSE but stays on the last entry.
    vorntest::WriteFile(dir.file("only.xml"), "");
    ASSERT_TRUE(finder.FindFile(G(dir.path() + "\\*.xml")));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), "only.xml");
    // Stepping again past the last entry keeps reporting FALSE.
    EXPECT_FALSE(finder.FindNextFile());
}

TEST(FileFind, PatternWithoutFolderSearchesTheCurrentOne) {
    vorntest::TempDir dir;
    vorntest::WriteFile(dir.file("only.xml"), "");
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // ASSERT, which would leave the test at once on failure.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(vorntest::Path(dir.path()));
    std::vector<Found> found = FindAll("*.xml");
    std::filesystem::current_path(previous);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, ".\\only.xml");
}

// ---- file calls and paths -------------------------------------------------------------------------------

TEST(Paths, NativePathDecodesBeforeMappingSeparators) {
    // Order matters here: D5 5C 5C 78 decodes to 誠\x and then becomes 誠/x. Replacing 5C bytes
    // first would turn 誠 itself into D5 2F.
    struct Case {
        const char* gbk;
        const char* native;
    } cases[] = {
        {"a\\b\\c.xml", "a/b/c.xml"},
        {"\xD5\x5C\\x", "誠/x"},
        {"\xD5\x5C", "誠"},
        {"d/\x81\x5C\\", "d/乗/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NativePath(c.gbk), c.native) << c.native;
    EXPECT_EQ(NativePath(nullptr), "");
}

TEST(FileCalls, CopyFileReplacesAtomically) {
    vorntest::TempDir dir;
    const CString from = G(dir.path() + "\\工程.xml");
    const CString to = G(dir.path() + "\\工程back1.xml");
    vorntest::WriteFile(dir.file("工程.xml"), "new");
    vorntest::WriteFile(dir.file("工程back1.xml"), "old content");
#ifndef _WIN32
    // An uncommon mode, so that the check after the copy can tell a mode carried over from a
    // default one.
    chmod(dir.file("工程.xml").c_str(), 0640);
#endif

    // TRUE as the last argument means fail if the target exists, and the old content must then be
    // untouched.
    EXPECT_FALSE(CopyFileA(from, to, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(vorntest::ReadFile(dir.file("工程back1.xml")), "old content");

    ASSERT_TRUE(CopyFileA(from, to, FALSE));
    EXPECT_EQ(vorntest::ReadFile(dir.file("工程back1.xml")), "new");
#ifndef _WIN32  // the stand-in's copy takes the source's permissions, as Windows takes its attributes
    struct stat st;
    ASSERT_EQ(stat(dir.file("工程back1.xml").c_str(), &st), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif

    ASSERT_TRUE(CopyFileA(from, G(dir.path() + "\\fresh.xml"), TRUE));
    EXPECT_EQ(vorntest::ReadFile(dir.file("fresh.xml")), "new");

    // Clears the code left by the refused copy above, so that the codes checked next come from the
    // calls they follow.
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(G(dir.path() + "\\none.xml"), to, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A missing source file and a missing target folder are told apart by their codes.
    EXPECT_FALSE(CopyFileA(from, G(dir.path() + "\\no\\such.xml"), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // No temporary file is left behind.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(vorntest::Path(dir.path())))
        names.insert(e.path().filename().u8string());
    // The comparison is exact, so a leftover from the refused or failed copies would show up as an
    // extra name.
    EXPECT_EQ(names, (std::set<std::string>{"工程.xml", "工程back1.xml", "fresh.xml"}));
}

TEST(FileCalls, FoldersAndDeletion) {
    vorntest::TempDir dir;
    const CString folder = G(dir.path() + "\\工作");
    ASSERT_TRUE(CreateDirectoryA(folder, nullptr));
    EXPECT_FALSE(CreateDirectoryA(folder, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is created. Here the parent x is missing, which is a
    // different error from a folder that already exists.
    EXPECT_FALSE(CreateDirectoryA(G(dir.path() + "\\x\\y"), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    vorntest::WriteFile(dir.file("工作/a.xml"), "");
    EXPECT_FALSE(RemoveDirectoryA(folder));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileA(folder));  // a folder is not a file
    EXPECT_TRUE(vorntest::FileExists(dir.file("工作")));

    // The folder can go only after its one file has gone, hence this order.
    EXPECT_TRUE(DeleteFileA(folder + "\\a.xml"));
    EXPECT_FALSE(DeleteFileA(folder + "\\a.xml"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryA(folder));
    EXPECT_FALSE(vorntest::FileExists(dir.file("工作")));
}

TEST(FileCalls, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at a value other than ERROR_SUCCESS, which is 0, so the check passes only if the new
    // thread really stored its own fresh code. The join lets this thread read it without a race.
    DWORD inThread = 1;
    std::thread([&] {
        inThread = GetLastError();
        SetLastError(ERROR_DIR_NOT_EMPTY);
    }).join();
    EXPECT_EQ(inThread, DWORD(ERROR_SUCCESS));
#ifdef _WIN32
    // The real one: the thread library's own calls around the thread may change it, the thread's never.
    EXPECT_NE(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
#else
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
#endif
}

// ---- INI files ------------------------------------------------------------------------------------------

TEST(Profile, ReadsAsWindowsDoes) {
    vorntest::TempDir dir;
    // Longer than the 200-byte buffer below, to force truncation.
    const std::string longValue(300, 'v');
    // The wrong section comes first, the right header has blanks around it, and the key stands
    // there twice in different case. Lines end in both CR LF and a bare LF.
    vorntest::WriteFile(dir.file("vorninfo.ini"),
                        "; comment\r\n"
                        "[other]\r\n"
                        "UpVersion=wrong section\r\n"
                        " [ PlenkCal ] \r\n"
                        "  upversion  =  12.9.0  \r\n"
                        "UpVersion=second\r\n"
                        "Quoted=\"  spaced  \"\r\n"
                        "Name=" + Utf8ToCp936("工程：一") + "\r\n"
                        "Long=" + longValue + "\n"
                        "Empty=\n");
    const CString ini = G(dir.path() + "\\vorninfo.ini");
    const CString missing = G(dir.path() + "\\none.ini");

    // size is what the call is told, which may be less than the real buffer. file is a bare
    // pointer taken from ini or missing, so both strings have to outlive the table.
    struct Case {
        const char* section;
        const char* key;
        const char* deflt;
        DWORD size;
        std::string expected;  // UTF-8
        const char* file;
    } cases[] = {
        {"plenkcal", "UpVersion", "error", 200, "12.9.0", ini},       // case, blanks, first match
        {"PLENKCAL", "quoted", "error", 200, "  spaced  ", ini},      // one pair of quotes dropped
        {"plenkcal", "Name", "error", 200, "工程：一", ini},          // code page 936 value
        {"plenkcal", "Empty", "error", 200, "", ini},
        {"plenkcal", "Missing", "error", 200, "error", ini},
        {"absent", "UpVersion", "error", 200, "error", ini},
        {"plenkcal", "UpVersion", "error", 200, "error", missing},
        {"plenkcal", "Missing", nullptr, 200, "", ini},
        {"plenkcal", "Missing", "dflt  ", 200, "dflt", ini},          // trailing blanks of the default go
        {"plenkcal", "Long", "error", 200, std::string(199, 'v'), ini},
        {"plenkcal", "UpVersion", "error", 4, "12.", ini},
    };
    for (const Case& c : cases) {
        char buffer[200];
        // The filler exposes a missing terminator: the text read back would run on into X
        // characters.
        std::memset(buffer, 'X', sizeof buffer);
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.deflt, buffer, c.size, c.file);
        EXPECT_EQ(U(buffer), c.expected) << c.section << "/" << c.key;
        // The count is in code page 936 bytes and leaves out the terminator. Size 4 gives "12."
        // and 3, size 200 gives 199 characters of the long value, and 工程：一 counts as 8.
        EXPECT_EQ(n, Utf8ToCp936(c.expected).size()) << c.section << "/" << c.key;
    }
}

// ---- message boxes and the clock ------------------------------------------------------------------------

TEST(Messages, GoToTheHandler) {
    struct Seen {
        std::string text, caption;
        UINT type;
        MessageKind kind;
    };
    std::vector<Seen> seen;
    // The handler writes to the local seen through a reference, so it must be uninstalled before
    // the test returns. The answer 7 has to come back unchanged from both kinds of box.
    MessageHandler previous = SetMessageHandler([&](const char* text, const char* caption, UINT type, MessageKind kind) {
        seen.push_back(Seen{U(text), U(caption), type, kind});
        return 7;
    });
    EXPECT_EQ(AfxMessageBox(G("不能打开工程!"), MB_OK | MB_ICONEXCLAMATION), 7);
    EXPECT_EQ(MessageBoxA(nullptr, G("请检查"), G("提示"), MB_OK), 7);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "不能打开工程!");
    EXPECT_EQ(seen[0].caption, "platform_mfc_test");  // the program's name, as MFC titles its boxes
    EXPECT_EQ(seen[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(seen[0].kind, MessageKind::AfxMessageBox);
    EXPECT_EQ(seen[1].text, "请检查");
    EXPECT_EQ(seen[1].caption, "提示");
    EXPECT_EQ(seen[1].kind, MessageKind::MessageBoxA);

    // An empty handler restores the default: UTF-8 on standard error, answer IDOK.
    SetMessageHandler(MessageHandler());
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox(G("不能打开高版本工程!")), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "不能打开高版本工程!\n");
    // Puts back whatever handler was installed before the test.
    SetMessageHandler(previous);
    EXPECT_TRUE(AfxOleInit());
}

#ifdef _WIN32
// CP_ACP is code page 936 on every system served; under Wine it follows the locale the suites run in.
TEST(CodePage, TheAnsiCodePageIs936) { EXPECT_EQ(GetACP(), 936u); }

#endif
TEST(Clock, OverrideAndRealTime) {
    // The third field is the weekday and the fourth the day, so this is Tuesday 9 May 2023,
    // 13:04:05.006.
    SYSTEMTIME fixed{2023, 5, 2, 9, 13, 4, 5, 6};
    SetLocalTimeOverride(&fixed);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    // The structure is eight 16-bit fields without padding, so comparing the raw bytes compares
    // every field.
    EXPECT_EQ(std::memcmp(&t, &fixed, sizeof t), 0);

    // A null pointer ends the override, and GetLocalTime follows the system clock again.
    SetLocalTimeOverride(nullptr);
    time_t now = time(nullptr);
    struct tm local;
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    GetLocalTime(&t);
    // struct tm counts years from 1900 and months from 0, whereas SYSTEMTIME holds both as people
    // write them. Weekdays start at Sunday = 0 in both.
    EXPECT_EQ(t.wYear, local.tm_year + 1900);
    EXPECT_EQ(t.wMonth, local.tm_mon + 1);
    EXPECT_EQ(t.wDayOfWeek, local.tm_wday);
    EXPECT_LT(t.wMilliseconds, 1000);
}

}  // namespace
