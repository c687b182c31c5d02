#include <cerrno>
#include <new>
#include <string_view>

#include "DomError.h"
#include "DomFactory.h"
#include "DomFast.h"
#include "DomNode.h"
#include "DomParser.h"
#include "DomWriter.h"
#include "NodeArena.h"
#include "Utf.h"
#include "XmlName.h"

namespace vorn::dom {

namespace {

// A path from the library (code page 936 text widened to UTF-16) as the file system takes it: UTF-8 with
// "\" as "/". False for text that no file name can hold (an unpaired surrogate, a zero character).
bool NativePathOf(BSTR path, std::string& out) {
    if (!Utf8FromBstr(path, out)) return false;
    for (char& c : out) {
        if (c == '\0') return false;
        if (c == '\\') c = '/';
    }
    return true;
}

thread_local NodeArena t_elementArena;

// Documents released on this thread, by their selection language then.
thread_local unsigned t_releasedXPath = 0;
thread_local unsigned t_releasedXslPattern = 0;

constexpr char16_t kSelectionLanguage[] = u"SelectionLanguage";
constexpr char16_t kXPath[] = u"XPath";
constexpr char16_t kXslPattern[] = u"XSLPattern";

// Names and values of properties compare exactly: case counts, and blanks are not trimmed.
bool Is(BSTR text, std::u16string_view literal) {
    return std::u16string_view(text != nullptr ? text : u"", SysStringLen(text)) == literal;
}

}  // namespace

Document::Document(bool xpathOnlyClass)
    : NodeObject(Kind::Document, new DocHandle),
      xpathOnly(xpathOnlyClass),
      selectionLanguage(xpathOnlyClass ? SelectionLanguage::XPath : SelectionLanguage::XslPattern) {
    owner->doc = this;
    owner->Release();  // the node's own reference is the one that counts
}

Document::~Document() {
    owner->doc = nullptr;
    ++(selectionLanguage == SelectionLanguage::XPath ? t_releasedXPath : t_releasedXslPattern);
}

void TakeReleasedDocumentTally(unsigned& xpath, unsigned& xslPattern) {
    xpath = t_releasedXPath;
    xslPattern = t_releasedXslPattern;
    t_releasedXPath = t_releasedXslPattern = 0;
}

Element* Document::DocumentElement() const {
    for (Node* c = first; c != nullptr; c = c->next) {
        if (c->kind == Kind::Element) return static_cast<Element*>(c);
    }
    return nullptr;
}

HRESULT Document::raw_get_documentElement(IXMLDOMElement** root) {
    if (root == nullptr) return E_INVALIDARG;
    Element* e = DocumentElement();
    *root = e;
    if (e == nullptr) return S_FALSE;
    e->AddRefNode();
    return S_OK;
}

// Carved from the thread's arena with room for the first attributes beside it. The elements of the
// many small documents a save makes share chunks, and a chunk stays until its last node goes.
Element* NewElement(DocHandle* owner, const Name* name) {
    constexpr size_t kInlineAttrs = 2;
    static_assert(alignof(Element) <= NodeArena::kAlign && alignof(Attr) <= NodeArena::kAlign);
    if (void* mem = t_elementArena.Allocate(sizeof(Element) + kInlineAttrs * sizeof(Attr))) {
        Element* e = new (mem) Element(owner, name);
        e->pooled = true;
        e->attrs.UseStorage(reinterpret_cast<Attr*>(static_cast<char*>(mem) + sizeof(Element)), kInlineAttrs);
        return e;
    }
    return new Element(owner, name);
}

HRESULT Document::raw_createElement(BSTR tagName, IXMLDOMElement** element) {
    if (element == nullptr) return E_INVALIDARG;
    *element = nullptr;
    try {
        const Name* name = nullptr;
        HRESULT checked = InternCheckedName(owner->names, tagName, u"element", &name);
        if (FAILED(checked)) return checked;
        *element = NewElement(owner, name);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, nullptr);
    }
}

HRESULT Document::raw_load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
    if (isSuccessful == nullptr) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    if (xmlSource.vt != VT_BSTR) return Fail(E_INVALIDARG, u"The document source must be a file name.");
    std::string path;
    bool loaded = false;
    try {
        parseError = LoadError{};
        if (!NativePathOf(xmlSource.bstrVal, path)) {
            parseError.code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            parseError.reason = "The file name holds a character that no file name can hold.";
        } else {
            loaded = LoadFile(this, path, &parseError);
        }
        Utf8FromBstr(xmlSource.bstrVal, parseError.url);
    } catch (const std::bad_alloc&) {
        loaded = false;
        parseError.code = E_OUTOFMEMORY;
    }
    if (!loaded) {
        RemoveAllChildren();
        return S_FALSE;
    }
    *isSuccessful = VARIANT_TRUE;
    return S_OK;
}

HRESULT Document::raw_loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
    if (isSuccessful == nullptr) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    parseError = LoadError{};
    if (!LoadText(this, bstrXML, SysStringLen(bstrXML), &parseError)) return S_FALSE;
    *isSuccessful = VARIANT_TRUE;
    return S_OK;
}

HRESULT Document::raw_save(VARIANT destination) {
    if (destination.vt != VT_BSTR) return Fail(E_INVALIDARG, u"The save destination must be a file name.");
    std::string path;
    try {
        if (!NativePathOf(destination.bstrVal, path)) {
            return Fail(E_INVALIDARG, u"The file name holds a character that no file name can hold.");
        }
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, nullptr);
    }
    return SaveToFile(this, path);
}

HRESULT Document::raw_get_parseError(IXMLDOMParseError** errorObj) { return NewParseErrorObject(parseError, errorObj); }

// Only the selection language is known. The 3.0 class takes "XSLPattern" while it still has it and
// "XPath" at any time; once on XPath there is no way back. The 4.0 class knows XPath alone.
HRESULT Document::raw_setProperty(BSTR name, VARIANT value) {
    if (!Is(name, kSelectionLanguage)) return Fail(E_FAIL, u"The property is not supported.");
    if (value.vt == VT_BSTR) {
        if (Is(value.bstrVal, kXPath)) {
            selectionLanguage = SelectionLanguage::XPath;
            return S_OK;
        }
        if (Is(value.bstrVal, kXslPattern) && selectionLanguage == SelectionLanguage::XslPattern) return S_OK;
    }
    return Fail(E_FAIL, xpathOnly ? u"The selection language can only be XPath."
                                  : u"The selection language is XPath or XSLPattern, and XPath stays once set.");
}

HRESULT Document::raw_getProperty(BSTR name, VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    VariantInit(value);
    if (!Is(name, kSelectionLanguage)) return Fail(E_FAIL, u"The property is not supported.");
    BSTR text = SysAllocString(selectionLanguage == SelectionLanguage::XPath ? kXPath : kXslPattern);
    if (text == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

HRESULT CreateDocumentObject(bool xpathOnly, REFIID riid, void** ppv) {
    Document* doc = nullptr;
    try {
        doc = new Document(xpathOnly);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = doc->QueryInterface(riid, ppv);
    doc->Release();
    return hr;
}

}  // namespace vorn::dom
