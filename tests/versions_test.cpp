// Version records: the "版本记录" section, the time stamp, the program's version text, the compatibility
// check on open and the save-as stamping.
#include <gtest/gtest.h>

#include <msxml.h>
#include <winapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "extern/VornCalSData.h"
#include "versions/VersionList.h"
#include "versions/VersionTexts.h"
#include "xmldoc/XmlDoc.h"
#include "xmldoc/XmlTexts.h"

using vorntest::G;
using vorntest::U;

namespace {

// A record as UTF-8: version attribute name, version, last open time, CAD platform.
struct Rec {
    // Every table below fills these by position, and all four are strings, so a changed order
    // would still compile and put versions where times belong. Keep it in step with Fill and
    // Records.
    std::string attr, version, time, cad;
    bool operator==(const Rec& o) const {
        return attr == o.attr && version == o.version && time == o.time && cad == o.cad;
    }
};

// gtest picks this up through argument-dependent lookup when a comparison of records fails;
// without it the failure would show a Rec as raw bytes.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "{" << r.attr << ", " << r.version << ", " << r.time << ", " << r.cad << "}";
}

// Appends to whatever the list already holds, converting each field from UTF-8 with G. The records
// are allocated here and handed over as raw pointers; no code in these tests deletes them
// afterwards.
void Fill(CVersionList& list, const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
        auto* record = new CVersionRecord;
        record->m_strVersionAttr = G(r.attr);
        record->m_strVersion = G(r.version);
        record->m_strLastOpenTime = G(r.time);
        record->m_strCadVersion = G(r.cad);
        list.m_arrRecords.Add(record);
    }
}

// Gives a snapshot in list order, converted back to UTF-8. The strings are copies, so a result
// taken before a call can be compared with the list after it.
std::vector<Rec> Records(const CVersionList& list) {
    std::vector<Rec> out;
    for (int i = 0; i < list.m_arrRecords.GetSize(); ++i) {
        auto* r = static_cast<CVersionRecord*>(list.m_arrRecords.GetAt(i));
        out.push_back({U(r->m_strVersionAttr), U(r->m_strVersion), U(r->m_strLastOpenTime), U(r->m_strCadVersion)});
    }
    return out;
}

// Parses one section as a whole document and returns its root. The document goes back through doc
// so that the caller holds it while using the element. The checks are EXPECT because the ASSERT
// macros return without a value and do not compile in a function that returns one.
IXMLDOMElementPtr ParseSection(IXMLDOMDocumentPtr& doc, const std::string& utf8) {
    doc = CreateDomDocument();
    EXPECT_NE(doc, nullptr);
    EXPECT_EQ(doc->loadXML(_bstr_t(static_cast<const char*>(G(utf8)))), VARIANT_TRUE) << utf8;
    return doc->GetdocumentElement();
}

// Gives the writers an empty section to fill, already attached as the root of a fresh document,
// which the caller keeps through doc.
IXMLDOMElementPtr NewSection(IXMLDOMDocumentPtr& doc) {
    doc = CreateDomDocument();
    EXPECT_NE(doc, nullptr);
    IXMLDOMElementPtr section = doc->createElement(_bstr_t(kVersionSection));
    doc->appendChild(section);
    return section;
}

// Every child of section as "tag name=value name=value ..." in UTF-8 (non-elements by their node name).
std::vector<std::string> Children(const IXMLDOMElementPtr& section) {
    std::vector<std::string> out;
    // Walks siblings rather than elements, so a stray text or comment node left by a writer would
    // show up as a line of its own. Attributes are listed in the order ForEachAttribute delivers
    // them and empty values stay visible as "name=", so comparisons with these lines cover both.
    for (IXMLDOMNodePtr node = section->GetfirstChild(); node != nullptr; node = node->GetnextSibling()) {
        std::string line = U(ToMultiByte(node->GetnodeName()));
        if (IXMLDOMElementPtr element = AsElement(node)) {
            ForEachAttribute(element, [&](const CString& name, const CString& value) {
                line += " " + U(name) + "=" + U(value);
            });
        }
        out.push_back(line);
    }
    return out;
}

const char* const kStamp = "2007-3-5 9：7";  // the fixed clock of the fixture
// Must differ from kStamp: it is how a record whose time was refreshed is told from one left
// alone.
const char* const kOld = "2006-1-1 8：0";

// Sets up the global state the version code reads: the local time, the system path in ComPar and
// which parser classes can be created. SetUp sets the clock and the path anew for each test, so a
// test may change them freely.
class Versions : public ::testing::Test {
protected:
    void SetUp() override {
        // The third field of SYSTEMTIME is the day of the week, not the day: 2007, 3, 1, 5 is
        // Monday the 5th of March. With 9 hours and 7 minutes this gives kStamp; the 41 seconds
        // and 250 milliseconds do not appear in it.
        SYSTEMTIME now{2007, 3, 1, 5, 9, 7, 41, 250};
        SetLocalTimeOverride(&now);
        ComPar.SetSysPath(G(m_dir.path()));
    }
    // Runs after a failed ASSERT as well. Both parser classes are switched on again for every
    // test, because one test turns them off and a later one in the same process could otherwise
    // not create its documents.
    void TearDown() override {
        SetLocalTimeOverride(nullptr);
        SetComClassAvailable(CLSID_DOMDocument40, true);
        SetComClassAvailable(CLSID_DOMDocument30, true);
    }

    // Writes "vorninfo.ini" with its bytes as given (code page 936 on the original systems).
    void WriteIni(const std::string& bytes) { vorntest::WriteFile(m_dir.file("vorninfo.ini"), bytes); }
    // The program's version text (UTF-8) in the ini; null leaves no ini at all.
    void SetProgramVersion(const char* utf8) {
        // The result is ignored because the file need not exist yet. Removing it first is what
        // makes null mean "no ini", even when an earlier case in the same test wrote one.
        std::remove(m_dir.file("vorninfo.ini").c_str());
        // An empty string still writes the section and the key, with nothing after the equals
        // sign; that is a different case from null, where the version reads as "error".
        if (utf8 != nullptr) WriteIni("[plenkcal]\r\nUpVersion=" + Utf8ToCp936(utf8) + "\r\n");
    }

    // gtest builds a new fixture object for each test, so each has its own folder and no ini
    // carries over from one test to the next.
    vorntest::TempDir m_dir;
};

}  // namespace

TEST(VersionTexts, EachCodePageSpellingMatchesItsUtf8) {
    for (const FixedText& t : kVersionTexts) EXPECT_EQ(U(t.gbk), t.utf8);
    // Compares the bytes directly, without the conversion that the loop above depends on, so an
    // error shared by the conversion and the table would still show here.
    EXPECT_STREQ(kFullWidthColon.gbk, "\xA3\xBA");
}

TEST_F(Versions, TimeStampHasNoLeadingZerosAndTheFullWidthColon) {
    struct Case {
        SYSTEMTIME time;
        const char* stamp;
    } cases[] = {
        {{2007, 3, 1, 5, 9, 7, 59, 999}, "2007-3-5 9：7"},
        {{2008, 1, 2, 1, 0, 0, 0, 0}, "2008-1-1 0：0"},
        {{2007, 12, 1, 31, 23, 45, 30, 0}, "2007-12-31 23：45"},
    };
    // The cases cover one-digit fields, midnight as "0：0" and two-digit fields. In the first,
    // 9:07:59.999 gives "9：7": seconds are cut off, not rounded up to the next minute.
    for (const Case& c : cases) {
        SetLocalTimeOverride(&c.time);
        CString stamp = GetTimeStamp();
        // Checked as UTF-8 for a readable failure and then in the code page, the form in which the
        // stamp is stored in a record.
        EXPECT_EQ(U(stamp), c.stamp);
        EXPECT_EQ(stamp, G(c.stamp));
    }
}

TEST_F(Versions, ProgramVersionComesFromTheIniInComParsFolder) {
    std::string longValue;
    // Repeats the digits 0 to 9 up to 300 bytes. The expected version is the first 199 of them,
    // ending in '8' (index 198), so the test shows exactly where a long value is cut.
    for (int i = 0; i < 300; ++i) longValue += char('0' + i % 10);
    const std::string head = "[plenkcal]\r\nUpVersion=";
    struct Case {
        const char* what;
        bool present;
        std::string ini;
        std::string version;  // UTF-8
    } cases[] = {
        {"missing file", false, "", "error"},
        {"other section", true, "[other]\r\nUpVersion=KA12.9\r\n", "error"},
        {"other key", true, "[plenkcal]\r\nDownVersion=KA12.9\r\n", "error"},
        {"present", true, head + "KA12.9\r\n", "KA12.9"},
        {"300 bytes", true, head + longValue + "\r\n", longValue.substr(0, 199)},
        {"Chinese", true, head + Utf8ToCp936("KA版本12.9") + "\r\n", "KA版本12.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so the ini of the previous case has to go before the next is
        // set up.
        std::remove(m_dir.file("vorninfo.ini").c_str());
        if (c.present) WriteIni(c.ini);
        EXPECT_EQ(U(GetProgramVersion()), c.version);
        // Read as the open and the save for another edition read it: the same, silently.
        vorntest::MessageLog log;
        CString up;
        // A missing file, section or key counts as a successful read whose text is "error". False
        // is kept for an ini that exists but cannot be read, as the next test shows.
        EXPECT_TRUE(ReadProgramVersion(up));
        EXPECT_EQ(U(up), c.version);
        EXPECT_TRUE(log.texts().empty());
    }
}

// A vorninfo.ini that is there but cannot be read (here a folder of that name; the fault series fail its
// open and reads) is no missing one: no version, and a message naming it with the system's reason.
TEST_F(Versions, AnIniThatCannotBeReadGivesNoVersion) {
    std::filesystem::create_directory(m_dir.file("vorninfo.ini"));
    vorntest::MessageLog log;
    CString up = G("untouched");
    EXPECT_FALSE(ReadProgramVersion(up));
    // Fatal, because the lines below index the first message.
    ASSERT_EQ(log.texts().size(), 1u);
    const std::string head = "无法读取程序版本文件 " + m_dir.path() + "\\vorninfo.ini（";
    const std::string tail = "），不能打开或保存工程";
    // Linux reads a folder with EISDIR, Windows refuses to open one.
    EXPECT_TRUE(log.texts()[0] == head + std::strerror(EISDIR) + tail || log.texts()[0] == head + std::strerror(EACCES) + tail)
        << log.texts()[0];
    // The check has nothing to judge by: refused, with no record appended.
    CVersionList list;
    // Drops the message of the direct read above, so the count further down belongs to
    // CheckVersion alone.
    log.clear();
    // False is passed on purpose: with it an empty history is normally accepted with result 1 and
    // a new record, so the 0 here can come from nothing but the unreadable ini.
    EXPECT_EQ(list.CheckVersion(false), 0);
    EXPECT_EQ(list.m_arrRecords.GetSize(), 0);
    EXPECT_EQ(log.texts().size(), 1u);
    std::filesystem::remove(m_dir.file("vorninfo.ini"));
}

// With fewer than two records nothing is compared; the history is extended, or refused if it is
// empty and the flag is set. From two on, the last record decides: first its version, then its
// platform. Texts are compared byte by byte, not as numbers: "12.10" comes before "12.9" because
// '1' is below '9', "error" comes after "KA12.9" because 'e' is above 'K', and double-byte lead
// bytes come after all ASCII.
TEST_F(Versions, CheckVersionJudgesTheLastRecord) {
    // Both a refreshed and an appended record end up looking like this, with the program's own
    // platform CAD2002. recordsAfter tells them apart: a history of two stays at 2 after a refresh
    // and grows to 3 after an append. A refresh needs the same version and platform and the
    // attribute "Version"; a save-as record with equal values gets a new record behind it.
    const Rec added{"Version", "12.9", kStamp, "CAD2002"};
    struct Case {
        const char* what;
        std::vector<Rec> history;
        const char* up;  // null: no vorninfo.ini
        bool refuseWithoutHistory;
        // 0 refuses the document, 1 accepts it silently, 2 reports a later version and 3 a later
        // platform. With 0, 2 and 3 the history is left as it was.
        int result;
        std::vector<std::string> messages;
        size_t recordsAfter;
        Rec last;
    } cases[] = {
        {"no history, refused", {}, "12.9", true, 0, {kIncompatibleMessage.utf8}, 0, {}},
        {"no history, accepted", {}, "12.9", false, 1, {}, 1, added},
        {"one later record is not compared", {{"Version", "13.0", kOld, "CAD2006"}}, "12.9", true, 1, {}, 2, added},
        {"one equal record still gets a second", {{"Version", "12.9", kOld, "CAD2002"}}, "12.9", true, 1, {}, 2,
         added},
        {"same version and platform: time refreshed",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.9", kOld, "CAD2002"}}, "12.9", true, 1, {}, 2,
         added},
        {"same version, earlier platform",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.9", kOld, "CAD2000"}}, "12.9", true, 1, {}, 3,
         added},
        {"same version, CAD2006",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.9", kOld, "CAD2006"}}, "12.9", true, 3,
         {kLaterCadMessage.utf8}, 2, {"Version", "12.9", kOld, "CAD2006"}},
        {"later version, earlier platform",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "13.0", kOld, "CAD2000"}}, "12.9", true, 2,
         {kLaterVersionMessage.utf8}, 2, {"Version", "13.0", kOld, "CAD2000"}},
        {"later version before later platform",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "13.0", kOld, "CAD2006"}}, "12.9", true, 2,
         {kLaterVersionMessage.utf8}, 2, {"Version", "13.0", kOld, "CAD2006"}},
        {"12.10 is earlier than 12.9",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.10", kOld, "CAD2002"}}, "12.9", true, 1, {}, 3,
         added},
        {"12.9 is later than 12.10",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.9", kOld, "CAD2002"}}, "12.10", true, 2,
         {kLaterVersionMessage.utf8}, 2, {"Version", "12.9", kOld, "CAD2002"}},
        {"earlier version, later platform",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "12.0", kOld, "CAD2006"}}, "12.9", true, 3,
         {kLaterCadMessage.utf8}, 2, {"Version", "12.0", kOld, "CAD2006"}},
        {"save-as record with own version and CAD2002",
         {{"Version", "12.8", kOld, "CAD2002"}, {"SaveAsVersion", "12.9", kOld, "CAD2002"}}, "12.9", true, 1, {},
         3, added},
        {"save-as record with own version and CAD2006",
         {{"Version", "12.8", kOld, "CAD2002"}, {"SaveAsVersion", "12.9", kOld, "CAD2006"}}, "12.9", true, 3,
         {kLaterCadMessage.utf8}, 2, {"SaveAsVersion", "12.9", kOld, "CAD2006"}},
        {"no ini: error is later than KA12.9",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "KA12.9", kOld, "CAD2002"}}, nullptr, true, 1, {}, 3,
         {"Version", "error", kStamp, "CAD2002"}},
        {"no ini: a record of error is refreshed",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "error", kOld, "CAD2002"}}, nullptr, true, 1, {}, 2,
         {"Version", "error", kStamp, "CAD2002"}},
        {"double-byte text is later than ASCII",
         {{"Version", "12.8", kOld, "CAD2002"}, {"Version", "版本1", kOld, "CAD2002"}}, "12.9", true, 2,
         {kLaterVersionMessage.utf8}, 2, {"Version", "版本1", kOld, "CAD2002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetProgramVersion(c.up);
        CVersionList list;
        Fill(list, c.history);
        vorntest::MessageLog log;

        EXPECT_EQ(list.CheckVersion(c.refuseWithoutHistory), c.result);

        EXPECT_EQ(log.texts(), c.messages);
        // Each message is a plain notice with an OK button, so the user is given no choice that
        // could change the result.
        for (const vorntest::Message& m : log.messages()) {
            EXPECT_EQ(m.type, MB_OK);
            EXPECT_EQ(m.kind, MessageKind::AfxMessageBox);
        }
        std::vector<Rec> after = Records(list);
        // Fatal, because the index into c.history below is in range only when the count is as
        // expected: the loop stops before the last record, which is the one that may be new.
        ASSERT_EQ(after.size(), c.recordsAfter);
        // The refused empty history leaves no record, and back() on an empty vector is undefined.
        if (after.empty()) continue;
        EXPECT_EQ(after.back(), c.last);
        // Every record other than the one refreshed or appended stays as it was.
        for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_EQ(after[i], c.history[i]) << i;
    }
}

TEST_F(Versions, SectionReadsEveryElementAndWritesBackInOrder) {
    IXMLDOMDocumentPtr in;
    // Element names do not matter, unknown attributes such as Extra are dropped and absent ones
    // read as empty. Where an element has both version attributes, the one that comes later wins:
    // Version="a" SaveAsVersion="b" gives SaveAsVersion b, and the reverse order gives Version a.
    IXMLDOMElementPtr section = ParseSection(
        in,
        "<版本记录>"
        "<EditRecord Version=\"12.8\" LastOpenTime=\"2006-1-1 8：0\" CADVerion=\"CAD2002\" Extra=\"x\"/>"
        "<任意 CADVerion=\"CAD2006\" SaveAsVersion=\"KB12.9\"/>"
        "<EditRecord LastOpenTime=\"t3\"/>"
        "<R Version=\"a\" SaveAsVersion=\"b\"/>"
        "<R SaveAsVersion=\"b\" Version=\"a\"/>"
        "</版本记录>");
    CVersionList list;
    // A record from before the read, to show that ReadXml replaces the list instead of adding to
    // it.
    Fill(list, {{"Version", "stale", "", ""}});
    list.ReadXml(section);
    const std::vector<Rec> read = {
        {"Version", "12.8", "2006-1-1 8：0", "CAD2002"},
        {"SaveAsVersion", "KB12.9", "", "CAD2006"},
        {"", "", "t3", ""},
        {"SaveAsVersion", "b", "", ""},
        {"Version", "a", "", ""},
    };
    EXPECT_EQ(Records(list), read);

    IXMLDOMDocumentPtr out;
    IXMLDOMElementPtr written = NewSection(out);
    // The tag depends on position, not on what was read: the first record becomes CreateRecord and
    // the later ones EditRecord. Attributes come out as version, time, platform even where the
    // input had another order, as in its second element.
    list.WriteXml(written);
    const std::vector<std::string> expected = {
        "CreateRecord Version=12.8 LastOpenTime=2006-1-1 8：0 CADVerion=CAD2002",
        "EditRecord SaveAsVersion=KB12.9 LastOpenTime= CADVerion=CAD2006",
        "EditRecord Version= LastOpenTime=t3 CADVerion=",  // neither version attribute: written as "Version"
        "EditRecord SaveAsVersion=b LastOpenTime= CADVerion=",
        "EditRecord Version=a LastOpenTime= CADVerion=",
    };
    EXPECT_EQ(Children(written), expected);
    EXPECT_EQ(Records(list), read);  // writing changes nothing in memory

    // What was written reads back as the same history, the nameless record now under "Version".
    CVersionList again;
    again.ReadXml(written);
    std::vector<Rec> reread = read;
    // The one difference after a round trip: the third record had no version attribute, was
    // written with an empty "Version" and so comes back with that name.
    reread[2].attr = "Version";
    EXPECT_EQ(Records(again), reread);
}

TEST_F(Versions, ReadingStopsAtTheFirstChildThatIsNotAnElement) {
    // Text, a comment and a processing instruction each end the reading: record A before it is
    // kept and record B after it is not read, so a single stray node shortens the history.
    for (const char* stop : {"text", "<!--comment-->", "<?pi data?>"}) {
        SCOPED_TRACE(stop);
        IXMLDOMDocumentPtr doc;
        IXMLDOMElementPtr section = ParseSection(
            doc, std::string("<版本记录><A Version=\"1\"/>") + stop + "<B Version=\"2\"/></版本记录>");
        CVersionList list;
        list.ReadXml(section);
        // The outer parentheses keep the preprocessor from splitting the braced list into several
        // macro arguments at its commas.
        EXPECT_EQ(Records(list), (std::vector<Rec>{{"Version", "1", "", ""}}));
    }
}

TEST_F(Versions, EmptySectionGivesAnEmptyListAndAnEmptyListWritesNothing) {
    IXMLDOMDocumentPtr doc;
    IXMLDOMElementPtr section = ParseSection(doc, "<版本记录/>");
    CVersionList list;
    // Two records, so that the empty result below proves the list was cleared by reading a section
    // without children.
    Fill(list, {{"Version", "12.9", kOld, "CAD2002"}, {"Version", "12.9", kOld, "CAD2002"}});
    list.ReadXml(section);
    EXPECT_TRUE(Records(list).empty());

    IXMLDOMDocumentPtr out;
    IXMLDOMElementPtr written = NewSection(out);
    vorntest::MessageLog log;
    list.WriteXml(written);
    EXPECT_TRUE(Children(written).empty());
    // Nothing to write is no error, in contrast to the absent parser of the next test, which is
    // reported.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(Versions, WithoutAParserBothWritersReportItAndLeaveTheSectionEmpty) {
    SetProgramVersion("KA12.9");
    IXMLDOMDocumentPtr out;
    // Both elements have to be made before the parser classes are switched off, because NewSection
    // creates a document itself.
    IXMLDOMElementPtr plain = NewSection(out);
    // Left unattached, since a document can have one root element and plain already is it; the
    // writer works on the element it is given.
    IXMLDOMElementPtr saveAs = out->createElement(_bstr_t(kVersionSection));
    CVersionList list;
    Fill(list, {{"Version", "12.9", kOld, "CAD2002"}});
    // Both classes are switched off so that no fallback from one to the other can succeed.
    SetComClassAvailable(CLSID_DOMDocument40, false);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    vorntest::MessageLog log;

    list.WriteXml(plain);
    list.WriteXmlSaveAs(saveAs, 0, "CAD2006");

    // One message for each call: the save-as writer reports once and then stops, without adding
    // its own record to the section.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{kNoParserMessage.utf8, kNoParserMessage.utf8}));
    for (const vorntest::Message& m : log.messages()) EXPECT_EQ(m.type, MB_OK);
    EXPECT_TRUE(Children(plain).empty());
    EXPECT_TRUE(Children(saveAs).empty());
    EXPECT_EQ(list.m_arrRecords.GetSize(), 1);
}

TEST_F(Versions, SaveAsAppendsOneRecordAfterTheHistoryAndLeavesTheListAlone) {
    SetProgramVersion("KA12.9");
    const std::vector<Rec> history = {
        {"Version", "12.7", kOld, "CAD2002"},
        {"Version", "12.8", kOld, "CAD2002"},
        {"SaveAsVersion", "KB12.8", kOld, "CAD2006"},
    };
    CVersionList list;
    Fill(list, history);
    IXMLDOMDocumentPtr out;
    IXMLDOMElementPtr section = NewSection(out);

    // The stamp goes into the written section alone. The extra element carries the current time
    // and the target platform, while the history records keep their old times, and the list in
    // memory still has its three records, as checked below.
    list.WriteXmlSaveAs(section, 0, "CAD2006");

    const std::vector<std::string> expected = {
        "CreateRecord Version=12.7 LastOpenTime=2006-1-1 8：0 CADVerion=CAD2002",
        "EditRecord Version=12.8 LastOpenTime=2006-1-1 8：0 CADVerion=CAD2002",
        "EditRecord SaveAsVersion=KB12.8 LastOpenTime=2006-1-1 8：0 CADVerion=CAD2006",
        "EditRecord SaveAsVersion=KA12.9 LastOpenTime=2007-3-5 9：7 CADVerion=CAD2006",
    };
    EXPECT_EQ(Children(section), expected);
    EXPECT_EQ(Records(list), history);
}

// The first two bytes of the program's version are replaced by a code for the edition: KA for 0,
// KB for 1 and New for the other numbers tried. So "KA12.9" becomes "KB12.9" for edition 1, and
// the "error" of an absent ini becomes "KAror" for edition 0. Exactly two bytes leave the bare
// code; with fewer, no save-as record is written. The platform is copied as given, even when
// empty.
TEST_F(Versions, SaveAsRecordCarriesTheTargetCodeAndTheVersionsRest) {
    struct Case {
        int edition;
        const char* up;  // null: no vorninfo.ini
        const char* cad;
        const char* saveAs;  // the save-as element, or null when none is written
    } cases[] = {
        {0, "KB12.9", "CAD2006", "EditRecord SaveAsVersion=KA12.9 LastOpenTime=2007-3-5 9：7 CADVerion=CAD2006"},
        {1, "KA12.9", "CAD2002", "EditRecord SaveAsVersion=KB12.9 LastOpenTime=2007-3-5 9：7 CADVerion=CAD2002"},
        {7, "KA12.9", "CAD2004", "EditRecord SaveAsVersion=New12.9 LastOpenTime=2007-3-5 9：7 CADVerion=CAD2004"},
        {-1, "KA12.9", "", "EditRecord SaveAsVersion=New12.9 LastOpenTime=2007-3-5 9：7 CADVerion="},
        {0, nullptr, "CAD2006", "EditRecord SaveAsVersion=KAror LastOpenTime=2007-3-5 9：7 CADVerion=CAD2006"},
        {1, "KA", "CAD2006", "EditRecord SaveAsVersion=KB LastOpenTime=2007-3-5 9：7 CADVerion=CAD2006"},
        // The first two bytes, whatever they spell: here one double-byte character.
        {0, "版本12.9", "CAD2006", "EditRecord SaveAsVersion=KA本12.9 LastOpenTime=2007-3-5 9：7 CADVerion=CAD2006"},
        {1, "K", "CAD2006", nullptr},
        {1, "", "CAD2006", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edition) + " " + (c.up ? c.up : "(no ini)"));
        SetProgramVersion(c.up);
        CVersionList list;
        Fill(list, {{"Version", "12.9", kOld, "CAD2002"}});
        IXMLDOMDocumentPtr out;
        IXMLDOMElementPtr section = NewSection(out);

        list.WriteXmlSaveAs(section, c.edition, G(c.cad));

        // The history is written in every case, also when the version is too short for a save-as
        // record.
        std::vector<std::string> expected = {"CreateRecord Version=12.9 LastOpenTime=2006-1-1 8：0 CADVerion=CAD2002"};
        if (c.saveAs != nullptr) expected.push_back(c.saveAs);
        EXPECT_EQ(Children(section), expected);
        EXPECT_EQ(list.m_arrRecords.GetSize(), 1);
    }
}

// A save-as record is added behind existing records but does not start a history, even with a
// usable version and edition. The section stays empty, and an empty history is what
// CheckVersion(true) refuses.
TEST_F(Versions, SaveAsOfAnEmptyHistoryWritesNothing) {
    SetProgramVersion("KA12.9");
    CVersionList list;
    IXMLDOMDocumentPtr out;
    IXMLDOMElementPtr section = NewSection(out);
    list.WriteXmlSaveAs(section, 0, "CAD2006");
    EXPECT_TRUE(Children(section).empty());
    EXPECT_TRUE(Records(list).empty());
}

// A document stamped for the program's own version is judged by its save-as record when opened again.
TEST_F(Versions, StampedSectionIsJudgedByItsSaveAsRecord) {
    struct Case {
        const char* cad;
        int result;
        size_t recordsAfter;
    } cases[] = {{"CAD2006", 3, 2}, {"CAD2002", 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cad);
        SetProgramVersion("KA12.9");
        CVersionList list;
        Fill(list, {{"Version", "KA12.8", kOld, "CAD2002"}});
        IXMLDOMDocumentPtr out;
        IXMLDOMElementPtr section = NewSection(out);
        list.WriteXmlSaveAs(section, 0, c.cad);

        CVersionList opened;
        opened.ReadXml(section);
        vorntest::MessageLog log;
        EXPECT_EQ(opened.CheckVersion(true), c.result);
        EXPECT_EQ(Records(opened).size(), c.recordsAfter);
        EXPECT_EQ(log.texts().size(), c.result == 1 ? 0u : 1u);
    }
}
