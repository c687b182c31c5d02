// Scratch documents for the section tests: an element parsed from UTF-8 text, new elements, the attributes
// of an element as UTF-8 pairs, and the parser classes made available again after a test took them away.
#pragma once

#include <gtest/gtest.h>
#include <msxml.h>
#include <platform_test.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "xmldoc/XmlDoc.h"

namespace vorntest {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ScratchDoc {
    ScratchDoc() : doc(CreateDomDocument()) { EXPECT_NE(doc, nullptr); }
    explicit ScratchDoc(const std::string& utf8) : ScratchDoc() {
        EXPECT_EQ(doc->loadXML(_bstr_t(static_cast<const char*>(G(utf8)))), VARIANT_TRUE) << utf8;
        root = doc->GetdocumentElement();
    }
    IXMLDOMElementPtr NewElement(const char* utf8Name) {
        return doc->createElement(_bstr_t(static_cast<const char*>(G(utf8Name))));
    }
    IXMLDOMElementPtr NewElementGbk(const char* gbkName) { return doc->createElement(_bstr_t(gbkName)); }

    IXMLDOMDocumentPtr doc;
    IXMLDOMElementPtr root;
};

inline Pairs Attributes(const IXMLDOMElementPtr& element) {
    Pairs out;
    ForEachAttribute(element, [&](const CString& name, const CString& value) { out.emplace_back(U(name), U(value)); });
    return out;
}

// Makes both document classes available again when the test ends.
struct ParserClassesRestorer {
    ~ParserClassesRestorer() {
        SetComClassAvailable(CLSID_DOMDocument40, true);
        SetComClassAvailable(CLSID_DOMDocument30, true);
    }
};

}  // namespace vorntest
