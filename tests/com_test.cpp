// The COM subset: _bstr_t and VARIANT conversions, _com_error and its descriptions, the smart pointer's
// E_POINTER, the element query, document class availability and the CoInitialize depth.
#include <gtest/gtest.h>

#include <msxml.h>
#include <winapi.h>

#include <malloc.h>

#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using vorntest::G;

namespace {

// Copies by length() instead of up to the first zero, so embedded zeros would show in a
// comparison. A null _bstr_t comes out as an empty string, so tests that must tell the two apart
// use operator! instead.
std::u16string Wide(const _bstr_t& b) {
    const WCHAR* w = b;
    return w != nullptr ? std::u16string(w, b.length()) : std::u16string();
}

// ---- _bstr_t -------------------------------------------------------------------------------------------

TEST(Bstr, MultiByteRoundTrip) {
    for (const char* utf8 : {"", "plain ASCII", "工程数据", "层高：3.6", "€ and ￥", "混合 text 123"}) {
        CString gbk = G(utf8);
        _bstr_t b(static_cast<const char*>(gbk));
        EXPECT_EQ(Wide(b), Utf8ToUtf16(utf8)) << utf8;
        // The length is in UTF-16 units, not in bytes of the source: four Chinese characters take
        // 8 bytes in code page 936 but count as 4.
        EXPECT_EQ(b.length(), Utf8ToUtf16(utf8).size()) << utf8;
        EXPECT_STREQ(static_cast<const char*>(b), gbk) << utf8;
    }
}

// Both directions at every length around the conversion's short-text buffers (and a surrogate pair
// that becomes "?"), against the platform's whole-string conversions.
TEST(Bstr, ConversionsOfEveryLength) {
    // Eight units: one-byte and two-byte characters mixed, a surrogate pair that has no code, and
    // the euro sign, which is a single byte in the code page. Byte and unit counts therefore drift
    // apart as the text grows.
    const std::u16string pattern = u"a\u5DE5b\u7A0B\U0001F600\u20AC1";
    // Goes through every length up to 40 and then on in steps of 13, which keeps the run short
    // while the lengths still fall at varying places in the pattern.
    for (size_t n = 0; n < 700; n += n < 40 ? 1 : 13) {
        std::u16string wide;
        while (wide.size() < n) wide += pattern;
        wide.resize(n);
        // Cutting at n can split the pair. Its high half is the fifth unit of the pattern, so this
        // happens at n = 5, 13, 21 and so on.
        if (n > 0 && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.back() = u'z';  // no lone surrogate
        const std::string gbk = Utf16ToCp936(wide);
        _bstr_t fromWide(wide.c_str());
        EXPECT_EQ(std::string(static_cast<const char*>(fromWide)), gbk) << n;
        _bstr_t fromGbk(gbk.c_str());
        // Compared with the text decoded from gbk and not with wide, because the surrogate pair
        // has already become "?" and can't be recovered.
        EXPECT_EQ(Wide(fromGbk), Cp936ToUtf16(gbk)) << n;
        EXPECT_EQ(std::string(static_cast<const char*>(fromGbk)), gbk) << n;
    }
}

TEST(Bstr, CharacterOutsideCodePageBecomesQuestionMark) {
    _bstr_t b(u"a\u0E01b\u4E2D");
    EXPECT_EQ(vorntest::U(static_cast<const char*>(b)), "a?b中");
}

TEST(Bstr, NullAndEmpty) {
    // A null string and an empty one differ only in operator! and GetBSTR. Converting null to
    // const char* gives "" and not a null pointer, and the two compare as equal.
    _bstr_t null(static_cast<const char*>(nullptr));
    _bstr_t empty("");
    EXPECT_TRUE(!null);
    EXPECT_FALSE(!empty);
    EXPECT_EQ(null.GetBSTR(), nullptr);
    EXPECT_STREQ(static_cast<const char*>(null), "");
    EXPECT_EQ(null.length(), 0u);
    EXPECT_TRUE(null == empty);
    EXPECT_TRUE(_bstr_t(static_cast<const WCHAR*>(nullptr)) == null);
}

TEST(Bstr, CopiesShareAndAppendDoesNotReachCopies) {
    _bstr_t a("abc");
    _bstr_t b = a;
    // Same address: copying a _bstr_t shares the string. Appending to b must therefore give b a
    // string of its own, or a would change with it.
    EXPECT_EQ(a.GetBSTR(), b.GetBSTR());
    b += _bstr_t("def");
    EXPECT_EQ(Wide(a), u"abc");
    EXPECT_EQ(Wide(b), u"abcdef");
    // Detaching a shared string hands out a copy and leaves the other holder intact.
    _bstr_t c = a;
    // After Detach the caller owns the BSTR and has to free it, and c is null. The pointer must
    // differ from a's, since freeing a shared one would leave a with a dangling string.
    BSTR detached = c.Detach();
    EXPECT_TRUE(!c);
    EXPECT_NE(detached, a.GetBSTR());
    EXPECT_EQ(std::u16string(detached, SysStringLen(detached)), u"abc");
    SysFreeString(detached);
    EXPECT_EQ(Wide(a), u"abc");
}

TEST(Bstr, FromVariantConvertsToText) {
    EXPECT_EQ(Wide(_bstr_t(_variant_t(42))), u"42");
    EXPECT_EQ(Wide(_bstr_t(_variant_t(2.5))), u"2.5");
    _variant_t null;
    null.vt = VT_NULL;
    // FAIL() is reached only if the constructor returns normally. An empty variant converts to
    // empty text, but VT_NULL has no text form and must raise.
    try {
        _bstr_t b(null);
        FAIL() << "VT_NULL converted to text";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
}

// Short texts share the holder the thread last made for them: many names cycling through the cache's
// slots (longer ones, empty and Chinese among them) each read back as their own text, a detached or
// appended holder leaves the cached text intact, and a variant's string is its own.
TEST(Bstr, RepeatedTextsReadBackAsThemselves) {
    // The first entries vary the length and the alphabet: empty, one character, Chinese, and runs
    // of 23, 24 and 40 letters. The 600 numbered names added below then outnumber them and push
    // entries out of the cache.
    std::vector<std::string> texts = {"", "x", Utf8ToCp936("值"), Utf8ToCp936("参数0"), std::string(23, 'k'), std::string(24, 'k'),
                                      std::string(40, 'q')};
    for (int i = 0; i < 600; ++i) texts.push_back(Utf8ToCp936("参数") + std::to_string(i) + (i % 3 == 0 ? Utf8ToCp936("层") : ""));
    // Later rounds meet texts that were already made and possibly displaced. A lookup that matched
    // the wrong entry would return another name's text.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& t : texts) {
            _bstr_t a(t.c_str());
            _bstr_t b;
            // Assignment from const char* is checked next to construction, so both ways of making
            // a string from text are covered with the same input.
            b = t.c_str();
            ASSERT_EQ(Wide(a), Cp936ToUtf16(t)) << t;
            ASSERT_EQ(Wide(b), Cp936ToUtf16(t)) << t;
            EXPECT_EQ(std::string(static_cast<const char*>(b)), t);
        }
    }
    const std::string name = Utf8ToCp936("构件名");
    // Stays alive to the end as the witness: the detached, appended and variant strings below are
    // made from the same name, and none of them may alter what this one reads.
    _bstr_t kept(name.c_str());
    BSTR detached = _bstr_t(name.c_str()).Detach();
    ASSERT_NE(detached, nullptr);
    EXPECT_NE(detached, kept.GetBSTR());
    // Writes into the detached string on purpose. Were it the shared buffer, both kept and the
    // next string made from this name would start with "X".
    detached[0] = u'X';
    SysFreeString(detached);
    _bstr_t appended(name.c_str());
    appended += _bstr_t("!");
    _variant_t v(name.c_str());
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_NE(v.bstrVal, kept.GetBSTR());
    EXPECT_EQ(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)), u"构件名");
    EXPECT_EQ(Wide(_bstr_t(name.c_str())), u"构件名");
    EXPECT_EQ(Wide(kept), u"构件名");
}

// Short BSTRs are reused from a per-thread cache of freed blocks: a reused block must hold every length
// of its size class, whichever thread freed it, and keep its own length.
TEST(Bstr, ReusedBlocksKeepLengthAndText) {
    // The text depends on the length as well as the position, so what a block held before can't
    // pass for the new content: length 1 gives "b", while length 2 gives "cj".
    auto make = [](UINT n) {
        std::u16string text(n, u'x');
        for (UINT i = 0; i < n; ++i) text[i] = static_cast<char16_t>(u'a' + (i * 7 + n) % 26);
        return text;
    };
    // An ASSERT inside a lambda leaves only the lambda, not the test. The null check still
    // protects the reads that follow it.
    auto check = [&](BSTR b, UINT n) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), n);
        EXPECT_EQ(std::u16string(b, n), make(n)) << n;
        EXPECT_EQ(b[n], 0) << n;
    };
    std::vector<BSTR> blocks;
    for (int round = 0; round < 3; ++round) {
        // Lengths rising, then falling, so blocks freed at one length come back for its neighbours.
        for (UINT n = 0; n < 300; ++n) blocks.push_back(SysAllocStringLen(make(n).c_str(), n));
        // Checked only after all 300 are allocated, so two blocks that overlap, or one handed out
        // twice, would show as damaged text.
        for (UINT n = 0; n < 300; ++n) check(blocks[n], n);
        if (round == 1) {
            // In the middle round another thread frees the blocks and ends before this one goes
            // on. The next allocations here must work whether or not the freed blocks come back to
            // this thread.
            std::thread([&] {  // freed on another thread
                for (BSTR b : blocks) SysFreeString(b);
            }).join();
        } else {
            for (BSTR b : blocks) SysFreeString(b);
        }
        blocks.clear();
        // Testing before the decrement lets the unsigned counter run from 299 down to 0 without
        // wrapping round.
        for (UINT n = 300; n-- > 0;) {
            // A null source asks for a zero-filled string of that length. The block may well be
            // one just freed with letters in it, so leftovers from the earlier text would be found
            // here.
            BSTR zeroed = SysAllocStringLen(nullptr, n);
            ASSERT_NE(zeroed, nullptr);
            EXPECT_EQ(SysStringLen(zeroed), n);
            EXPECT_EQ(std::u16string(zeroed, n), std::u16string(n, u'\0')) << n;
            SysFreeString(zeroed);
        }
    }
}

// The blocks and shared texts a thread keeps for reuse are freed when the thread ends.
TEST(Bstr, ThreadEndFreesItsCachedBlocks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's heap is not the C library's; LeakSanitizer checks this build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's heap is not the C library's; LeakSanitizer checks this build";
#endif
#endif
    // Makes far more strings than a thread needs to fill its caches: plain BSTRs of lengths 0 to
    // 129, copies taken out of a _bstr_t, holders with their own text, and shared names.
    // Everything it owns is released before it returns, so what stays allocated afterwards can
    // only be cached memory.
    auto churn = [] {
        std::vector<BSTR> blocks;
        for (int copy = 0; copy < 64; ++copy) {
            for (UINT n = 0; n < 130; ++n) blocks.push_back(SysAllocStringLen(nullptr, n));
            // copy() hands out a separate BSTR that the caller owns, so it goes into blocks and is
            // freed with the others; the temporary holder dies at the end of the statement.
            for (int i = 0; i < 64; ++i) blocks.push_back(_bstr_t("holder").copy());
            _bstr_t holders[64];
            for (_bstr_t& h : holders) h = "a holder of its own";
        }
        for (int i = 0; i < 300; ++i) _bstr_t shared(("name " + std::to_string(i)).c_str());  // shared texts
        for (BSTR b : blocks) SysFreeString(b);
    };
    std::thread(churn).join();  // the first thread sets up what threads share
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 20; ++i) std::thread(churn).join();
    const size_t after = mallinfo2().uordblks;
    // The allowance covers noise in the allocator, not a leak: spread over 20 threads, 16 KB is
    // about 819 bytes each, so a thread that left more than that behind would fail the test.
    EXPECT_LT(after, before + 16 * 1024) << "bytes still allocated after the threads ended";
}

// ---- VARIANT -------------------------------------------------------------------------------------------

_variant_t Text(const char16_t* s) { return _variant_t(reinterpret_cast<const WCHAR*>(s)); }

TEST(Variant, NumbersToText) {
    _variant_t empty;
    _variant_t yes(true), no(false);
    // Doubles are written with 15 significant digits, so 0.1 + 0.2, which is stored slightly above
    // 0.3, reads "0.3", and a value of 18 digits is rounded to 1.23456789012346E+17. True is "-1"
    // because VARIANT_TRUE is -1.
    const struct {
        _variant_t value;
        const char16_t* text;
    } cases[] = {
        {_variant_t(2.5), u"2.5"},
        {_variant_t(0.1 + 0.2), u"0.3"},
        {_variant_t(1e20), u"1E+20"},
        {_variant_t(1.5e-7), u"1.5E-07"},
        {_variant_t(123456789012345678.0), u"1.23456789012346E+17"},
        {_variant_t(-42), u"-42"},
        {_variant_t(0L), u"0"},
        {yes, u"-1"},
        {no, u"0"},
        {empty, u""},
    };
    for (const auto& c : cases) {
        VARIANT out;
        // The destination must be a valid variant before the call. Afterwards it owns the new
        // string, which VariantClear frees before the next case.
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.value, 0, VT_BSTR), S_OK);
        ASSERT_EQ(out.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(out.bstrVal, SysStringLen(out.bstrVal)), c.text);
        VariantClear(&out);
    }
}

TEST(Variant, TextToNumbersOnlyWhenWholeTextIsANumber) {
    const HRESULT overflow = MAKE_HRESULT_FROM_BITS(0x8002000Au);
    // Blanks around a number are accepted, but any other leftover makes it a type mismatch. Size
    // is treated differently at each end: 1e-400 is too small for a double and quietly becomes 0,
    // while 1e999, and 3000000000 for a 32-bit integer, are overflows.
    const struct {
        const char16_t* text;
        VARTYPE vt;
        HRESULT hr;
        double value;
    } cases[] = {
        {u"12.5", VT_R8, S_OK, 12.5},
        {u"  -3e2 ", VT_R8, S_OK, -300},
        {u"+.5", VT_R8, S_OK, 0.5},
        {u"7.", VT_R8, S_OK, 7},
        {u"1e-400", VT_R8, S_OK, 0},
        {u"2.5", VT_I4, S_OK, 2},  // half to even
        {u"3.5", VT_I4, S_OK, 4},
        {u"-17", VT_I4, S_OK, -17},
        {u"true", VT_BOOL, S_OK, -1},
        {u"0", VT_BOOL, S_OK, 0},
        {u"", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"   ", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"12abc", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"1,5", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"inf", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"nan", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"1e", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u".", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"１２", VT_I4, DISP_E_TYPEMISMATCH, 0},  // full-width digits
        {u"1e999", VT_R8, overflow, 0},
        {u"3000000000", VT_I4, overflow, 0},
    };
    for (const auto& c : cases) {
        _variant_t src = Text(c.text);
        VARIANT out;
        VariantInit(&out);
        HRESULT hr = VariantChangeType(&out, &src, 0, c.vt);
        EXPECT_EQ(hr, c.hr) << std::string(Utf16ToUtf8(c.text));
        if (hr != S_OK) {
            // A failed conversion must leave the destination as it was, here still empty, so there
            // is nothing to free.
            EXPECT_EQ(out.vt, VT_EMPTY);
            continue;
        }
        ASSERT_EQ(out.vt, c.vt);
        // Reads the union member that belongs to the requested type and compares everything as
        // double, so true arrives as -1.0.
        double got = c.vt == VT_R8 ? out.dblVal : c.vt == VT_I4 ? out.lVal : out.boolVal;
        EXPECT_EQ(got, c.value) << Utf16ToUtf8(c.text);
    }
}

TEST(Variant, ChangeTypeRaisesAndNullNeverConverts) {
    _variant_t v = Text(u"abc");
    try {
        v.ChangeType(VT_R8);
        FAIL() << "no error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(v.vt, VT_BSTR);  // left as it was
    v = Text(u"41.5");
    v.ChangeType(VT_R8);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 41.5);

    VARIANT null, out;
    VariantInit(&null);
    VariantInit(&out);
    null.vt = VT_NULL;
    for (VARTYPE vt : {VT_BSTR, VT_I4, VT_R8, VT_BOOL}) EXPECT_EQ(VariantChangeType(&out, &null, 0, vt), DISP_E_TYPEMISMATCH);
}

TEST(Variant, CopyIsDeep) {
    _variant_t a("text");
    _variant_t b(a);
    // Each variant has its own string, unlike copies of _bstr_t, which share one. That is why b
    // can be cleared below without touching c.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(Wide(_bstr_t(b)), u"text");
    _variant_t c;
    c = b;
    b.Clear();
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(Wide(_bstr_t(c)), u"text");
    EXPECT_EQ(vorntest::U(static_cast<const char*>(_bstr_t(_variant_t(G("楼层"))))), "楼层");
}

// ---- _com_error ----------------------------------------------------------------------------------------

TEST(ComError, MessagesAndDescriptions) {
    _com_error plain(E_POINTER);
    EXPECT_EQ(plain.Error(), E_POINTER);
    // Without a description the result is a null _bstr_t, not an empty one; the message text comes
    // from the error code alone.
    EXPECT_TRUE(!plain.Description());
    EXPECT_STREQ(plain.ErrorMessage(), "Invalid pointer");
    EXPECT_STREQ(_com_error(MAKE_HRESULT_FROM_BITS(0x8004DEADu)).ErrorMessage(), "Unknown error 0x8004DEAD");
    EXPECT_STREQ(_com_error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)).ErrorMessage(),
                 "The system cannot find the path specified.");

    _com_error described(E_FAIL, _bstr_t("why"));
    _com_error copy = described;
    EXPECT_EQ(Wide(copy.Description()), u"why");
}

TEST(ComError, DescriptionIsTakenOnceByTheNextRaise) {
    // The description waits until the next error is raised, which carries it off. The second raise
    // below must find none, or an old reason would be attached to an unrelated failure.
    SetErrorDescription(u"the reason");
    try {
        _com_issue_errorex(E_FAIL, nullptr, IID_IXMLDOMNode);
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(Wide(e.Description()), u"the reason");
    }
    try {
        _com_issue_errorex(E_FAIL, nullptr, IID_IXMLDOMNode);
    } catch (const _com_error& e) {
        EXPECT_TRUE(!e.Description());
    }
    EXPECT_THROW(_com_issue_error(E_OUTOFMEMORY), _com_error);
}

TEST(ComError, EmptySmartPointerRaisesEPointer) {
    IXMLDOMDocumentPtr doc;
    try {
        // The exception has to come from the smart pointer's operator->, before any method is
        // called on a null interface. Dereferencing with * is held to the same rule below.
        doc->GetdocumentElement();
        FAIL() << "no error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    IXMLDOMElementPtr element;
    EXPECT_THROW(*element, _com_error);
}

// ---- the element query ---------------------------------------------------------------------------------

IXMLDOMDocumentPtr NewDocument() {
    IXMLDOMDocumentPtr doc;
    // EXPECT is used because ASSERT can't return from a function with a result. If creation fails,
    // the caller gets an empty pointer.
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument40), S_OK);
    return doc;
}

// A node of another implementation whose QueryInterface fails with a given result.
class FailingNode : public IXMLDOMNode {
public:
    explicit FailingNode(HRESULT hr) : m_hr(hr) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return m_hr;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Never deletes, because the node lives on the test's stack; the count is there only to be
    // compared.
    ULONG Release() override { return --m_refs; }
    HRESULT raw_get_nodeName(BSTR*) override { return E_NOTIMPL; }
    HRESULT raw_get_nodeType(DOMNodeType*) override { return E_NOTIMPL; }
    HRESULT raw_get_nodeTypedValue(VARIANT*) override { return E_NOTIMPL; }
    HRESULT raw_get_text(BSTR*) override { return E_NOTIMPL; }
    HRESULT raw_get_attributes(IXMLDOMNamedNodeMap**) override { return E_NOTIMPL; }
    HRESULT raw_get_firstChild(IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_get_lastChild(IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_get_nextSibling(IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_get_parentNode(IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_appendChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_removeChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_selectSingleNode(BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT raw_get_xml(BSTR*) override { return E_NOTIMPL; }

    // Begins at 1 for the owner on the stack, so a balanced series of AddRef and Release calls
    // brings it back to 1. Public so that the test can read it.
    ULONG m_refs = 1;

private:
    HRESULT m_hr;
};

TEST(ElementQuery, NonElementsGiveNoInterfaceAndAnEmptyPointer) {
    IXMLDOMDocumentPtr doc = NewDocument();
    // The root has five children: comment, text, CDATA section, processing instruction and one
    // element. The loop must therefore count 1 element and 4 others.
    ASSERT_EQ(doc->loadXML(_bstr_t("<r a='1'><!--c-->text<![CDATA[x]]><?pi d?><e/></r>")), VARIANT_TRUE);
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    ASSERT_TRUE(root != nullptr);
    int elements = 0, others = 0;
    for (IXMLDOMNodePtr n = root->GetfirstChild(); n != nullptr; n = n->GetnextSibling()) {
        // The same question is put twice, through the raw call and through the smart pointer. For
        // a non-element the raw call reports E_NOINTERFACE, while the pointer just stays empty and
        // raises nothing.
        void* raw = nullptr;
        HRESULT hr = n->QueryInterface(IID_IXMLDOMElement, &raw);
        IXMLDOMElementPtr asElement(n);
        if (n->GetnodeType() == NODE_ELEMENT) {
            ++elements;
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(asElement != nullptr);
            // A successful QueryInterface adds a reference for raw, which no smart pointer looks
            // after, so it is given back by hand.
            static_cast<IUnknown*>(raw)->Release();
        } else {
            ++others;
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(raw, nullptr);
            EXPECT_TRUE(asElement == nullptr);
        }
    }
    EXPECT_EQ(elements, 1);
    EXPECT_EQ(others, 4);
    // Attribute nodes and the document are not elements either.
    IXMLDOMNodePtr attr = root->Getattributes()->Getitem(0);
    EXPECT_TRUE(IXMLDOMElementPtr(attr) == nullptr);
    EXPECT_TRUE(IXMLDOMElementPtr(IXMLDOMNodePtr(doc)) == nullptr);
}

TEST(ElementQuery, OtherFailuresRaise) {
    for (HRESULT hr : {E_FAIL, E_OUTOFMEMORY, E_UNEXPECTED}) {
        FailingNode node(hr);
        // Takes a second reference to the node. Only E_NOINTERFACE may turn into an empty pointer;
        // any other failure from the query must reach the caller as an exception with the same
        // code.
        IXMLDOMNodePtr p(static_cast<IXMLDOMNode*>(&node));
        try {
            IXMLDOMElementPtr e(p);
            FAIL() << "no error";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), hr);
        }
        // Lets go of the node before it leaves scope. A count of 1 afterwards shows that the
        // failed query neither kept a reference nor released one too many.
        p = nullptr;
        EXPECT_EQ(node.m_refs, 1u);
    }
}

// ---- object creation and COM initialisation -------------------------------------------------------------

HRESULT Create(const CLSID& clsid, REFIID iid = IID_IUnknown) {
    // Only the result code matters to the callers, so an object that was created is started with
    // OleRun and released at once.
    IUnknown* p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, iid,
                                  reinterpret_cast<void**>(&p));
    if (p != nullptr) {
        EXPECT_EQ(OleRun(p), S_OK);
        p->Release();
    }
    return hr;
}

TEST(ComClasses, AvailabilityControl) {
    const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        bool dom40, dom30;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    // All four combinations are tried, so that switching one class off can't go unnoticed as
    // switching off the other too.
    for (const auto& c : cases) {
        SetComClassAvailable(CLSID_DOMDocument40, c.dom40);
        SetComClassAvailable(CLSID_DOMDocument30, c.dom30);
        EXPECT_EQ(Create(CLSID_DOMDocument40), c.dom40 ? S_OK : REGDB_E_CLASSNOTREG);
        EXPECT_EQ(Create(CLSID_DOMDocument30), c.dom30 ? S_OK : REGDB_E_CLASSNOTREG);
    }
    // The setting outlasts this test, and other tests create DOMDocument40, so both classes are
    // made available again.
    SetComClassAvailable(CLSID_DOMDocument40, true);
    SetComClassAvailable(CLSID_DOMDocument30, true);
    EXPECT_EQ(Create(unknown), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(Create(CLSID_DOMDocument40, IID_IXMLDOMDocument), S_OK);
    // The class exists but its object is a document, not an element, so the error is about the
    // interface and not the registration.
    EXPECT_EQ(Create(CLSID_DOMDocument40, IID_IXMLDOMElement), E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

// On a thread of its own: the suites' main thread is initialised for the whole run.
TEST(ComInit, DepthCountsPerThread) {
    std::thread([] {
        ASSERT_EQ(ComInitializeDepth(), 0);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(ComInitializeDepth(), 2);
        int other = -1;
        // Runs while the outer thread stands at depth 2. Seeing 1 here shows that the count is not
        // shared between threads.
        std::thread([&] {
            CoInitialize(nullptr);
            other = ComInitializeDepth();
            CoUninitialize();
        }).join();
        EXPECT_EQ(other, 1);
        CoUninitialize();
        EXPECT_EQ(ComInitializeDepth(), 1);
        CoUninitialize();
        CoUninitialize();  // one too many is ignored
        EXPECT_EQ(ComInitializeDepth(), 0);
    }).join();
}

// As on the real platform, a thread creates objects only while COM is initialised there.
TEST(ComInit, CreationNeedsComOnTheThread) {
    std::thread([] {
        auto create = [] {
            // Pointing the variable at itself gives a value that is certainly not null, so a
            // failing call that leaves the output untouched is caught.
            IUnknown* unknown = reinterpret_cast<IUnknown*>(&unknown);  // not null: must be cleared
            HRESULT hr = CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_ALL, IID_IUnknown,
                                          reinterpret_cast<void**>(&unknown));
            if (SUCCEEDED(hr)) {
                unknown->Release();
            } else {
                EXPECT_EQ(unknown, nullptr);
            }
            return hr;
        };
        EXPECT_EQ(create(), CO_E_NOTINITIALIZED);
        CoInitialize(nullptr);
        EXPECT_EQ(create(), S_OK);
        CoUninitialize();
        // The last CoUninitialize takes the right to create objects away again, so the state
        // follows the current depth and not whether the thread was ever initialised.
        EXPECT_EQ(create(), CO_E_NOTINITIALIZED);
        // AfxOleInit initialises the thread until it ends, outside the CoInitialize count.
        EXPECT_TRUE(AfxOleInit());
        EXPECT_EQ(create(), S_OK);
        // The count is still 0 although creation works, so the depth alone doesn't tell whether a
        // thread may create objects.
        EXPECT_EQ(ComInitializeDepth(), 0);
    }).join();
}

}  // namespace
