#include <cerrno>
#include <new>

#include "DomError.h"
#include "DomFactory.h"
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

}  // namespace

Document::Document() : NodeObject(Kind::Document, new DocHandle) {
    owner->doc = this;
    owner->Release();  // the node's own reference is the one that counts
}

Document::~Document() { owner->doc = nullptr; }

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

HRESULT Document::raw_createElement(BSTR tagName, IXMLDOMElement** element) {
    if (element == nullptr) return E_INVALIDARG;
    *element = nullptr;
    try {
        const Name* name = nullptr;
        HRESULT checked = InternCheckedName(owner->names, tagName, u"element", &name);
        if (FAILED(checked)) return checked;
        // Carved from the thread's arena with room for the first attributes beside it. The elements of
        // the many small documents a save makes share chunks, and a chunk stays until its last node goes.
        constexpr size_t kInlineAttrs = 2;
        static_assert(alignof(Element) <= NodeArena::kAlign && alignof(Attr) <= NodeArena::kAlign);
        Element* e;
        if (void* mem = t_elementArena.Allocate(sizeof(Element) + kInlineAttrs * sizeof(Attr))) {
            e = new (mem) Element(owner, name);
            e->pooled = true;
            e->attrs.UseStorage(reinterpret_cast<Attr*>(static_cast<char*>(mem) + sizeof(Element)), kInlineAttrs);
        } else {
            e = new Element(owner, name);
        }
        *element = e;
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

HRESULT CreateDocumentObject(REFIID riid, void** ppv) {
    Document* doc = nullptr;
    try {
        doc = new Document;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = doc->QueryInterface(riid, ppv);
    doc->Release();
    return hr;
}

}  // namespace vorn::dom
