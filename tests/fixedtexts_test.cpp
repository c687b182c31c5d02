// Every fixed text of the library and the sibling stand-ins: its code page 936 bytes spell the same text as the UTF-8 beside them.
#include <gtest/gtest.h>

#include <KestunTexts.h>
#include <TovrelTexts.h>
#include <winapi.h>

#include <cstddef>
#include <string>

#include "fileops/FileOpsTexts.h"
#include "floors/FloorTexts.h"
#include "paradata/ParaTexts.h"
#include "settings/SettingTexts.h"
#include "versions/VersionTexts.h"
#include "xmldoc/XmlTexts.h"

namespace {

// Converts each pair of byte strings in both directions, so that a slip on either side shows up as
// a mismatch naming its table and index. The arrays differ in length, so Make reduces each to a
// name, a pointer and a count that a single loop can walk. The pointers refer to the arrays
// themselves, with nothing copied.
struct Table {
    const char* name;
    const FixedText* texts;
    size_t count;
};

// N is deduced from the array reference, so the count cannot drift from the table when entries are
// added; a bare pointer would not compile here.
template <size_t N>
Table Make(const char* name, const FixedText (&texts)[N]) {
    return Table{name, texts, N};
}

TEST(FixedTexts, CodePageBytesMatchTheUtf8Spelling) {
    const Table tables[] = {
        Make("kXmlTexts", kXmlTexts),         Make("kFileOpsTexts", kFileOpsTexts),
        Make("kFloorTexts", kFloorTexts),     Make("kSettingTexts", kSettingTexts),
        Make("kParaTexts", kParaTexts),       Make("kVersionTexts", kVersionTexts),
        Make("kKestunTexts", kKestunTexts),   Make("kTovrelTexts", kTovrelTexts),
    };
    size_t checked = 0;
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.count; ++i) {
            const FixedText& text = t.texts[i];
            ASSERT_NE(text.gbk, nullptr) << t.name << "[" << i << "]";
            // A fatal check, because building a std::string from a null pointer below would be
            // undefined behaviour.
            ASSERT_NE(text.utf8, nullptr) << t.name << "[" << i << "]";
            EXPECT_FALSE(std::string(text.utf8).empty()) << t.name << "[" << i << "]";
            EXPECT_EQ(Utf8ToCp936(text.utf8), text.gbk) << t.name << "[" << i << "] " << text.utf8;
            EXPECT_EQ(Cp936ToUtf8(text.gbk), text.utf8) << t.name << "[" << i << "] " << text.utf8;
            ++checked;
        }
    }
    std::printf("[ checked  ] %zu fixed texts in %zu tables\n", checked, std::size(tables));
}

}  // namespace
