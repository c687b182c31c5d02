#include "XmlDoc.h"

#include <winapi.h>

#include <cstring>

namespace {

// One attempt of the two-step creation: create asking IUnknown, make sure it runs, ask for the document
// interface. Succeeds only if all three steps do.
IXMLDOMDocumentPtr TryCreate(const CLSID& clsid) {
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    if (FAILED(hr) || unknown == nullptr) return nullptr;
    IXMLDOMDocument* doc = nullptr;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc));
    unknown->Release();
    if (FAILED(hr) || doc == nullptr) return nullptr;
    return IXMLDOMDocumentPtr(doc, false);
}

// Asks the document for XPath as the language of selectSingleNode, so that "//name" means the same on
// both classes: XPath is the 4.0 class's default, the 3.0 class starts with the older pattern language.
// A class without the property, or one that refuses it, keeps its own language: that is not an error.
void AskForXPath(const IXMLDOMDocumentPtr& doc) {
    try {
        IXMLDOMDocument2Ptr properties(doc);
        if (properties != nullptr) properties->setProperty(_bstr_t("SelectionLanguage"), _variant_t("XPath"));
    } catch (const _com_error&) {
    }
}

}  // namespace

IXMLDOMDocumentPtr CreateDomDocument() {
    IXMLDOMDocumentPtr doc = TryCreate(CLSID_DOMDocument40);
    if (doc == nullptr) doc = TryCreate(CLSID_DOMDocument30);
    if (doc != nullptr) AskForXPath(doc);
    return doc;
}

// Short text converts straight into the result through a buffer on the stack (code page 936 writes at
// most two bytes for one UTF-16 unit); the text ends at its first zero character, as a C string does.
CString ToMultiByte(const _bstr_t& text) {
    const WCHAR* wide = text;
    const unsigned int n = text.length();
    if (wide == nullptr || n == 0) return CString();
    char buf[512];
    if (n <= sizeof buf / 2) {
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), buf, static_cast<int>(sizeof buf),
                                              nullptr, nullptr);
        if (bytes > 0) return CString(buf, static_cast<int>(strnlen(buf, static_cast<size_t>(bytes))));
    }
    return CString(static_cast<const char*>(text));
}

void ReadAttribute(const IXMLDOMNodePtr& attr, CString& name, CString& value) {
    name = ToMultiByte(attr->GetnodeName());
    _variant_t typed = attr->GetnodeTypedValue();
    if (typed.vt != VT_BSTR) typed.ChangeType(VT_BSTR);
    value = ToMultiByte(_bstr_t(typed.Detach().bstrVal, false));  // takes the text over, no copy
}

IXMLDOMElementPtr AsElement(const IXMLDOMNodePtr& node) { return IXMLDOMElementPtr(node); }

IXMLDOMElementPtr FirstChildElement(const IXMLDOMElementPtr& element) { return AsElement(element->GetfirstChild()); }

IXMLDOMElementPtr NextSiblingElement(const IXMLDOMElementPtr& element) {
    return AsElement(element->GetnextSibling());
}

IXMLDOMElementPtr SelectSection(const IXMLDOMNodePtr& node, const char* name) {
    CString path("//");
    path += name;
    return AsElement(node->selectSingleNode(_bstr_t(static_cast<const char*>(path))));
}

void SetTextAttribute(const IXMLDOMElementPtr& element, const char* name, const CString& value) {
    element->setAttribute(_bstr_t(name), _variant_t(static_cast<const char*>(value)));
}

bool GetProjectBase(const CString& path, CString& base) {
    int pos = path.Find(".xml");
    if (pos < 0) {
        base.Empty();
        return false;
    }
    base = path.Left(pos);
    return true;
}
