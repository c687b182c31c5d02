/*
 * Reads and writes an element's attributes by name. A name is first resolved to its entry in the
 * document's name table, and the attribute list is then searched with that entry. Reading only
 * looks names up, while writing may add them. Values are held as UTF-8 and converted to and from
 * BSTR at this boundary.
 */
#include <new>

#include "DomError.h"
#include "DomNode.h"
#include "Utf.h"
#include "XmlName.h"

namespace vorn::dom {

HRESULT Element::raw_get_tagName(BSTR* tagName) {
    if (tagName == nullptr) return E_INVALIDARG;
    *tagName = SysAllocStringLen(name->wide(), name->len16);
    return *tagName != nullptr ? S_OK : Fail(E_OUTOFMEMORY, nullptr);
}

HRESULT Element::raw_getAttribute(BSTR attrName, VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    VariantInit(value);
    // VT_NULL with S_FALSE marks an absent attribute, which keeps it distinct from one whose value
    // is empty text.
    value->vt = VT_NULL;
    try {
        const Name* key = attrName != nullptr ? owner->names.FindWide(attrName, SysStringLen(attrName)) : nullptr;
        // A name missing from the table cannot belong to any attribute here, so the search is
        // skipped.
        if (key == nullptr) return S_FALSE;
        const Attr* a = attrs.Find(key);
        if (a == nullptr) return S_FALSE;
        BSTR b = BstrFromUtf8(a->value.view());
        if (b == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
        value->vt = VT_BSTR;
        value->bstrVal = b;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, nullptr);
    }
}

HRESULT Element::raw_setAttribute(BSTR attrName, VARIANT value) {
    try {
        const Name* key = nullptr;
        HRESULT checked = InternCheckedName(owner->names, attrName, u"attribute", &key);
        if (FAILED(checked)) return checked;
        // Owns the converted text until the function returns, as textValue may point into it. A
        // VT_I4 of 42, for example, is stored as "42".
        _variant_t converted;
        const VARIANT* textValue = &value;
        if (value.vt != VT_BSTR) {
            HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
            if (FAILED(hr)) return Fail(hr, u"The attribute value cannot be converted to text.");
            textValue = &converted;
        }
        BSTR b = textValue->bstrVal;
        UINT len = SysStringLen(b);
        if (!IsXmlText(b, len)) {
            return Fail(E_FAIL, u"The attribute value holds a character that an XML document cannot contain.");
        }
        std::string value8;
        AppendUtf8(b, len, value8);
        // Replacing the value in place keeps the attribute's index, on which attribute nodes
        // already handed out depend.
        if (Attr* a = attrs.Find(key)) {
            a->value = AttrText(value8);
            return S_OK;
        }
        attrs.push_back(Attr{key, AttrText(value8)});
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, nullptr);
    } catch (const _com_error& e) {
        return Fail(e.Error(), nullptr);
    }
}

}  // namespace vorn::dom
