// The private interface of element nodes (vornfastdom.h): a tear-off object made for each
// QueryInterface, holding a reference on its element.
#include <vornfastdom.h>
#include <winapi.h>

#include <platform_test.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "DomError.h"
#include "DomFast.h"
#include "DomNode.h"
#include "Utf.h"
#include "XmlName.h"

namespace vorn::dom {

namespace {

// Makes QueryFastElement refuse new requests; interfaces already handed out keep working. Relaxed
// order is enough because no other data is published through the flag.
std::atomic<bool> g_hidden{false};

// The cast matters where char is signed: a byte such as 0x80 would otherwise compare as negative
// and pass for ASCII. Empty text counts as ASCII.
bool IsAscii(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// Bytes by what they make of a value: 0 ASCII an XML document holds, 1 an ASCII control character
// other than tab, line feed and carriage return, 2 beyond ASCII.
struct ValueByteTable {
    unsigned char kind[256] = {};
    ValueByteTable() {
        for (int c = 0; c < 0x20; ++c) kind[c] = (c == 0x9 || c == 0xA || c == 0xD) ? 0 : 1;
        for (int c = 0x80; c < 0x100; ++c) kind[c] = 2;
    }
};
const ValueByteTable kValueBytes;

// 1 for ASCII text that an XML document can hold, 0 for ASCII text with a control character other
// than tab, line feed and carriage return, -1 for text that is not ASCII. One pass over the bytes.
int ClassifyAscii(const char* s, size_t n) {
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i) seen |= kValueBytes.kind[static_cast<unsigned char>(s[i])];
    return (seen & 2) != 0 ? -1 : (seen & 1) != 0 ? 0 : 1;
}

// The code page 936 form of wide text into out, ended at its first zero character, as the standard
// calls' BSTR converted with WideCharToMultiByte gives it.
void ToCodePage(const WCHAR* wide, size_t n, std::string& out) {
    // Code page 936 needs at most two bytes for a UTF-16 unit, so three units get a buffer of 7
    // bytes.
    out.resize(2 * n + 1);
    // WideCharToMultiByte treats a length of zero as an error, so empty text skips the call. A
    // failed conversion also ends up as empty text below.
    const int bytes = n == 0 ? 0
                             : WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), out.data(),
                                                   static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(bytes > 0 ? strnlen(out.data(), static_cast<size_t>(bytes)) : 0);
}

// Makes the code page 936 form of a name (Name::codePage).
__attribute__((noinline)) void KeepCodePage(const Name* name) {
    if (IsAscii(name->utf8(), name->len8)) {
        name->codePageLength = name->len8;
        name->codePage = name->utf8();
        return;
    }
    std::string text;
    ToCodePage(name->wide(), name->len16, text);
    char* kept = static_cast<char*>(std::malloc(text.size() + 1));
    if (kept == nullptr) throw std::bad_alloc();
    std::memcpy(kept, text.c_str(), text.size() + 1);
    name->codePageLength = static_cast<uint32_t>(text.size());
    name->codePage = kept;
}

// The code page 936 form of a name, made once and kept with it.
inline VornTextView OfName(const Name* name) {
    if (name->codePage == nullptr) KeepCodePage(name);
    return VornTextView{name->codePage, name->codePageLength, name};
}

// The views of the values of one visit. ASCII text is its own code page 936 form and is given in
// place; other text is converted into scratch strings, one for each attribute of an element.
class Views {
public:
    // Before the values of an element of count attributes: the scratch strings do not move while its
    // views are given (a short string lives inside its object).
    void Prepare(size_t count) {
        if (m_values.size() < count) m_values.resize(count);
    }
    // REQUIRES: slot is below the count of the last Prepare.
    VornTextView OfValue(std::string_view value, size_t slot) {
        if (IsAscii(value.data(), value.size()))
            return VornTextView{value.data(), static_cast<unsigned>(strnlen(value.data(), value.size())), nullptr};
        m_wide.resize(Utf16Length(value.data(), value.size()));
        Utf8ToUtf16Units(value.data(), value.size(), m_wide.data());
        ToCodePage(m_wide.data(), m_wide.size(), m_values[slot]);
        return VornTextView{m_values[slot].data(), static_cast<unsigned>(m_values[slot].size()), nullptr};
    }

private:
    std::vector<std::string> m_values;
    std::vector<WCHAR> m_wide;
};

class FastElement final : public IVornFastElement {
public:
    explicit FastElement(Element* e) : m_element(e) { m_element->AddRefNode(); }
    ~FastElement() { m_element->ReleaseNode(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IVornFastElement) {
            if (ppv == nullptr) return E_POINTER;
            AddRef();
            *ppv = static_cast<IVornFastElement*>(this);
            return S_OK;
        }
        // Other interfaces, IUnknown included, come from the element, so the COM identity is the
        // element's. The reference added is then on the element and not on this object.
        return m_element->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        // The acquire-release order makes other threads' earlier work on the object visible to the
        // thread that deletes it.
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT VisitChildElements(unsigned attrLimit, VornElementVisitor visitor, void* context) override {
        if (visitor == nullptr) return E_INVALIDARG;
        try {
            Views views;
            std::vector<VornTextView> attrs;
            for (Node* n = m_element->first; n != nullptr && n->kind == Kind::Element; n = n->next) {
                const Element* child = static_cast<const Element*>(n);
                const size_t given = child->attrs.size() < attrLimit ? child->attrs.size() : attrLimit;
                attrs.resize(2 * given);
                views.Prepare(given);
                for (size_t i = 0; i < given; ++i) {
                    attrs[2 * i] = OfName(child->attrs[i].name);
                    attrs[2 * i + 1] = views.OfValue(child->attrs[i].value.view(), i);
                }
                const VornElementView view{OfName(child->name), static_cast<unsigned>(child->attrs.size()),
                                           attrs.data()};
                const HRESULT hr = visitor(context, view);
                if (hr == S_FALSE) break;
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT InternName(const char* text, unsigned length, bool attribute, const void** key) override {
        if (key == nullptr || (text == nullptr && length != 0)) return E_INVALIDARG;
        *key = nullptr;
        try {
            NameTable& names = m_element->owner->names;
            // A text given before is found by its bytes: only checked names are remembered.
            const uint32_t hash = NameTable::HashBytes(text, length);
            if (const Name* known = names.FindCodePage(text, length, hash)) {
                *key = known;
                return S_OK;
            }
            WCHAR wide[256];
            int units = WidenAsBstr(text, length, wide, sizeof wide / sizeof wide[0]);
            if (units >= 0) {
                const Name* found = names.FindWide(wide, static_cast<size_t>(units));
                if (found != nullptr && found->checked) {
                    names.RememberCodePage(text, length, hash, found);
                    *key = found;
                    return S_OK;
                }
            }
            BSTR b = NewBstr(text, length, wide, units);
            if (b == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
            const Name* name = nullptr;
            const HRESULT hr = InternCheckedName(names, b, attribute ? u"attribute" : u"element", &name);
            SysFreeString(b);
            if (SUCCEEDED(hr)) {
                names.RememberCodePage(text, length, hash, name);
                *key = name;
            }
            return hr;
        } catch (...) {
            return Fail(E_OUTOFMEMORY, nullptr);
        }
    }

    HRESULT AppendElement(const void* tagKey, const void* attrKey, const char* value, unsigned length) override {
        if (tagKey == nullptr || attrKey == nullptr || (value == nullptr && length != 0)) return E_INVALIDARG;
        try {
            std::string value8;
            std::string_view text;
            const HRESULT checked = ValueText(value, length, value8, text);
            if (FAILED(checked)) return checked;
            Element* e = NewElement(m_element->owner, static_cast<const Name*>(tagKey));
            try {
                e->attrs.push_back(Attr{static_cast<const Name*>(attrKey), AttrText(text)});
            } catch (...) {
                e->ReleaseNode();
                throw;
            }
            m_element->LinkLast(e);  // the new element's reference passes to its parent
            return S_OK;
        } catch (...) {
            return Fail(E_OUTOFMEMORY, nullptr);
        }
    }

    HRESULT SetAttribute(const void* attrKey, const char* value, unsigned length) override {
        if (attrKey == nullptr || (value == nullptr && length != 0)) return E_INVALIDARG;
        try {
            std::string value8;
            std::string_view text;
            const HRESULT checked = ValueText(value, length, value8, text);
            if (FAILED(checked)) return checked;
            const Name* key = static_cast<const Name*>(attrKey);
            if (Attr* a = m_element->attrs.Find(key)) {
                a->value = AttrText(text);
                return S_OK;
            }
            m_element->attrs.push_back(Attr{key, AttrText(text)});
            return S_OK;
        } catch (...) {
            return Fail(E_OUTOFMEMORY, nullptr);
        }
    }

    HRESULT CreateElement(const void* tagKey, IXMLDOMElement** element) override {
        if (element == nullptr) return E_INVALIDARG;
        *element = nullptr;
        if (tagKey == nullptr) return E_INVALIDARG;
        try {
            *element = NewElement(m_element->owner, static_cast<const Name*>(tagKey));
            return S_OK;
        } catch (...) {
            return Fail(E_OUTOFMEMORY, nullptr);
        }
    }

private:
    static HRESULT BadValue() {
        return Fail(E_FAIL, u"The attribute value holds a character that an XML document cannot contain.");
    }

    // The UTF-8 form of a value given as code page 936 text into text (ASCII in place, other text
    // converted into value8), with setAttribute's check of a BSTR made from it and its failure.
    static HRESULT ValueText(const char* value, unsigned length, std::string& value8, std::string_view& text) {
        const int ascii = ClassifyAscii(value, length);
        if (ascii == 0) return BadValue();
        if (ascii == 1) {
            text = std::string_view(value, length);  // its own UTF-8 form
            return S_OK;
        }
        WCHAR wide[256];
        const int units = WidenAsBstr(value, length, wide, sizeof wide / sizeof wide[0]);
        BSTR b = NewBstr(value, length, wide, units);
        if (b == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
        const UINT n = SysStringLen(b);
        const bool ok = IsXmlText(b, n);
        if (ok) {
            try {
                AppendUtf8(b, n, value8);
            } catch (...) {
                SysFreeString(b);
                throw;
            }
        }
        SysFreeString(b);
        if (!ok) return BadValue();
        text = value8;
        return S_OK;
    }

    // The UTF-16 form of code page 936 text as a BSTR made from it has it (ASCII widened, the rest
    // converted) into buf; its length, or -1 when buf is too small or the conversion fails.
    static int WidenAsBstr(const char* text, unsigned n, WCHAR* buf, int size) {
        // MultiByteToWideChar fails on a length of zero, so empty text is answered before it.
        if (n == 0) return 0;
        if (IsAscii(text, n)) {
            // One unit per byte, so with a buffer of 256 exactly 256 ASCII characters fit and 257
            // give -1. The non-ASCII check below is stricter by one and stops at 255 bytes.
            if (n > static_cast<unsigned>(size)) return -1;
            for (unsigned i = 0; i < n; ++i) buf[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
            return static_cast<int>(n);
        }
        if (n >= static_cast<unsigned>(size)) return -1;
        const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), buf, size);
        return units > 0 ? units : -1;
    }

    // The BSTR of that text: from the units WidenAsBstr gave, else the conversion of a _variant_t made
    // from the text, as the library's BSTRs of longer text are made.
    static BSTR NewBstr(const char* text, unsigned n, const WCHAR* wide, int units) {
        if (units >= 0) return SysAllocStringLen(wide, static_cast<UINT>(units));
        // The _variant_t constructor expects zero-terminated text, which the caller's pointer and
        // length do not promise.
        const std::string copy(text, n);
        // Detach takes the BSTR out of the temporary, which would otherwise free it on
        // destruction. The caller has to call SysFreeString.
        return _variant_t(copy.c_str()).Detach().bstrVal;
    }

    std::atomic<ULONG> m_refs{1};
    Element* m_element;
};

}  // namespace

// ppv must not be null and is left untouched on failure. On success the caller owns the tear-off's
// first reference.
HRESULT QueryFastElement(Element* e, void** ppv) {
    if (g_hidden.load(std::memory_order_relaxed)) return E_NOINTERFACE;
    FastElement* fast = new (std::nothrow) FastElement(e);
    if (fast == nullptr) return E_OUTOFMEMORY;
    *ppv = static_cast<IVornFastElement*>(fast);
    return S_OK;
}

}  // namespace vorn::dom

void SetPrivateDomInterfaceHidden(bool hidden) { vorn::dom::g_hidden.store(hidden, std::memory_order_relaxed); }
