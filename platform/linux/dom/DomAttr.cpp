// Attribute maps and attribute nodes. Attributes live inside their element; a node handed out for one
// holds the element and the attribute's index (attributes are never removed, so the index stays valid).
#include <new>

#include "CountedObject.h"
#include "DomError.h"
#include "DomNode.h"
#include "DomWriter.h"
#include "Utf.h"

namespace vorn::dom {

namespace {

// Attribute node handed out by AttrMap. It stores an index rather than a pointer to the Attr and
// looks the attribute up on every read, so a value changed later through raw_setAttribute shows up
// here, and growth of the element's attribute list does not leave the node pointing at old
// storage.
class AttrNode final : public CountedObject<IXMLDOMNode> {
public:
    AttrNode(Element* owner, size_t index) : m_owner(owner), m_index(index) { m_owner->AddRefNode(); }

    HRESULT raw_get_nodeName(BSTR* name) override {
        if (name == nullptr) return E_INVALIDARG;
        const Name* n = attr().name;
        *name = SysAllocStringLen(n->wide(), n->len16);
        return *name != nullptr ? S_OK : Fail(E_OUTOFMEMORY, nullptr);
    }
    HRESULT raw_get_nodeType(DOMNodeType* type) override {
        if (type == nullptr) return E_INVALIDARG;
        *type = NODE_ATTRIBUTE;
        return S_OK;
    }
    // Always text: this DOM has no typed attributes.
    HRESULT raw_get_nodeTypedValue(VARIANT* value) override {
        if (value == nullptr) return E_INVALIDARG;
        VariantInit(value);
        // The text goes to a local first, so a failed allocation leaves the caller's VARIANT as
        // VariantInit made it, VT_EMPTY, with no null BSTR inside.
        BSTR b = BstrFromUtf8(attr().value.view());
        if (b == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
        value->vt = VT_BSTR;
        value->bstrVal = b;
        return S_OK;
    }
    HRESULT raw_get_text(BSTR* text) override {
        if (text == nullptr) return E_INVALIDARG;
        *text = BstrFromUtf8(attr().value.view());
        return *text != nullptr ? S_OK : Fail(E_OUTOFMEMORY, nullptr);
    }
    HRESULT raw_get_attributes(IXMLDOMNamedNodeMap** map) override { return None(map); }
    // An attribute's value is not exposed as a child node here; it has no siblings and no parent.
    HRESULT raw_get_firstChild(IXMLDOMNode** child) override { return None(child); }
    HRESULT raw_get_lastChild(IXMLDOMNode** child) override { return None(child); }
    HRESULT raw_get_nextSibling(IXMLDOMNode** sibling) override { return None(sibling); }
    HRESULT raw_get_parentNode(IXMLDOMNode** parent) override { return None(parent); }
    HRESULT raw_appendChild(IXMLDOMNode* /*newChild*/, IXMLDOMNode** outChild) override {
        if (outChild != nullptr) *outChild = nullptr;
        return Fail(E_FAIL, u"An attribute cannot have children.");
    }
    HRESULT raw_removeChild(IXMLDOMNode* /*child*/, IXMLDOMNode** outChild) override {
        if (outChild != nullptr) *outChild = nullptr;
        return Fail(E_INVALIDARG, u"The node to remove is not a child of this node.");
    }
    // The query is given the DocHandle of the element's document, not this attribute or its
    // element.
    HRESULT raw_selectSingleNode(BSTR query, IXMLDOMNode** result) override {
        return SelectFrom(m_owner->owner, query, result);
    }
    HRESULT raw_get_xml(BSTR* xml) override {
        if (xml == nullptr) return E_INVALIDARG;
        *xml = nullptr;
        // Builds name="value" in UTF-8 and converts it once at the end. The catch block is empty
        // on purpose: *xml is still null after a bad_alloc, so the test below reports it together
        // with a failed BSTR allocation.
        try {
            std::string text(attr().name->view());
            text += "=\"";
            AppendAttributeValue(attr().value.view(), text);
            text += '"';
            *xml = BstrFromUtf8(text);
        } catch (const std::bad_alloc&) {
        }
        return *xml != nullptr ? S_OK : Fail(E_OUTOFMEMORY, nullptr);
    }

private:
    ~AttrNode() override { m_owner->ReleaseNode(); }

    // The reference points into the element's attribute list, which a later push_back may move.
    // Use it within the call and do not store it.
    const Attr& attr() const { return m_owner->attrs[m_index]; }

    // Shared answer for links an attribute does not have: a null result with S_FALSE, which is a
    // success code, so callers have to test the pointer or the exact HRESULT.
    template <class T>
    static HRESULT None(T** out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        return S_FALSE;
    }

    Element* m_owner;
    size_t m_index;
};

// Live view of an element's attributes: length and items are read from the element at the time of
// the call, and the reference on the element keeps it alive as long as the map.
class AttrMap final : public CountedObject<IXMLDOMNamedNodeMap> {
public:
    explicit AttrMap(Element* owner) : m_owner(owner) { m_owner->AddRefNode(); }

    HRESULT raw_get_length(long* listLength) override {
        if (listLength == nullptr) return E_INVALIDARG;
        *listLength = static_cast<long>(m_owner->attrs.size());
        return S_OK;
    }
    HRESULT raw_get_item(long index, IXMLDOMNode** listItem) override {
        if (listItem == nullptr) return E_INVALIDARG;
        *listItem = nullptr;
        // With two attributes, indexes 0 and 1 give nodes, while 2 and -1 give S_FALSE and a null
        // item.
        if (index < 0 || static_cast<size_t>(index) >= m_owner->attrs.size()) return S_FALSE;
        // CountedObject declares only the nothrow operator new, which hides the ordinary one, so a
        // plain new would not compile. The node starts with a count of one, and that reference
        // becomes the caller's; asking twice for one index gives two separate objects.
        auto* node = new (std::nothrow) AttrNode(m_owner, static_cast<size_t>(index));
        if (node == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
        *listItem = node;
        return S_OK;
    }

private:
    ~AttrMap() override { m_owner->ReleaseNode(); }

    Element* m_owner;
};

}  // namespace

// map must not be null, and it is written only on success. The caller receives the map's first
// reference.
HRESULT NewAttributeMap(Element* owner, IXMLDOMNamedNodeMap** map) {
    auto* m = new (std::nothrow) AttrMap(owner);
    if (m == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
    *map = m;
    return S_OK;
}

}  // namespace vorn::dom
