// The platform's DOM: reference-counted nodes behind the msxml.h interfaces.
//
// Ownership: a parent holds one reference on each child; parent and sibling links are plain pointers.
// Every node holds a reference on its owner document's DocHandle, which carries the document's name
// table and a weak pointer to the document (cleared when the document goes). Nothing here recurses on
// the depth of a tree: walks follow the parent and sibling links, and a tree is freed from a list.
#pragma once

#include <msxml.h>

#include <atomic>
#include <string>
#include <vector>

#include "NameTable.h"
#include "ParseError.h"

namespace vorn::dom {

class Document;
class Element;

// The shared link from nodes to their owner document.
class DocHandle {
public:
    DocHandle();
    ~DocHandle();
    DocHandle(const DocHandle&) = delete;
    DocHandle& operator=(const DocHandle&) = delete;

    void AddRef(long n = 1) { m_refs.fetch_add(n, std::memory_order_relaxed); }
    void Release(long n = 1) {
        if (m_refs.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
    }

    Document* doc = nullptr;  // null once the document is gone
    NameTable names;

private:
    std::atomic<long> m_refs{1};
};

enum class Kind : uint8_t { Document, Element, Text, CData, Comment, ProcessingInstruction };

class Node {
public:
    // Takes a reference on docHandle unless the caller has taken it (the parser takes them in bulk). The
    // reference is given back when the node is freed.
    Node(Kind k, DocHandle* docHandle, bool addRef = true);
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual IXMLDOMNode* Interface() = 0;

    ULONG AddRefNode() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseNode();

    bool IsContainer() const { return kind == Kind::Document || kind == Kind::Element; }
    bool IsCharData() const { return kind == Kind::Text || kind == Kind::CData; }
    // Links child as the last child; the caller's reference on child passes to this node.
    void LinkLast(Node* child);
    // Unlinks this node from its parent; the parent's reference passes to the caller.
    void Unlink();
    // Unlinks and releases every child.
    void RemoveAllChildren();

    const Kind kind;
    bool pooled = false;  // carved from a NodeArena rather than allocated with new
    std::atomic<ULONG> refs{1};
    uint32_t charChildren = 0;  // children that are text or CDATA
    Node* parent = nullptr;
    Node* first = nullptr;
    Node* last = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    DocHandle* owner;
};

// The node after n in document order within the subtree of root; null after the last.
inline Node* NextInSubtree(Node* n, const Node* root) {
    if (n->first != nullptr) return n->first;
    while (n != root) {
        if (n->next != nullptr) return n->next;
        n = n->parent;
    }
    return nullptr;
}

// Our own node behind an interface pointer; null for an object of another implementation.
Node* NodeFromInterface(IUnknown* p);

// The IXMLDOMNode operations, shared by every node type.
namespace ops {
HRESULT QueryInterface(Node* n, REFIID riid, void** ppv);
HRESULT GetNodeName(Node* n, BSTR* name);
HRESULT GetNodeType(Node* n, DOMNodeType* type);
HRESULT GetNodeTypedValue(Node* n, VARIANT* value);
HRESULT GetText(Node* n, BSTR* text);
HRESULT GetAttributes(Node* n, IXMLDOMNamedNodeMap** map);
HRESULT GetRelative(Node* relative, IXMLDOMNode** out);
HRESULT AppendChild(Node* n, IXMLDOMNode* newChild, IXMLDOMNode** outChild);
HRESULT RemoveChild(Node* n, IXMLDOMNode* child, IXMLDOMNode** outChild);
HRESULT SelectSingleNode(Node* n, BSTR query, IXMLDOMNode** result);
HRESULT GetXml(Node* n, BSTR* xml);
}  // namespace ops

template <class I>
class NodeObject : public I, public Node {
public:
    NodeObject(Kind k, DocHandle* docHandle, bool addRef = true) : Node(k, docHandle, addRef) {}

    IXMLDOMNode* Interface() override { return this; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return ops::QueryInterface(this, riid, ppv); }
    ULONG AddRef() override { return AddRefNode(); }
    ULONG Release() override { return ReleaseNode(); }

    HRESULT raw_get_nodeName(BSTR* name) override { return ops::GetNodeName(this, name); }
    HRESULT raw_get_nodeType(DOMNodeType* type) override { return ops::GetNodeType(this, type); }
    HRESULT raw_get_nodeTypedValue(VARIANT* value) override { return ops::GetNodeTypedValue(this, value); }
    HRESULT raw_get_text(BSTR* text) override { return ops::GetText(this, text); }
    HRESULT raw_get_attributes(IXMLDOMNamedNodeMap** map) override { return ops::GetAttributes(this, map); }
    HRESULT raw_get_firstChild(IXMLDOMNode** child) override { return Relative(first, child); }
    HRESULT raw_get_lastChild(IXMLDOMNode** child) override { return Relative(last, child); }
    HRESULT raw_get_nextSibling(IXMLDOMNode** sibling) override { return Relative(next, sibling); }
    HRESULT raw_get_parentNode(IXMLDOMNode** p) override { return Relative(parent, p); }
    HRESULT raw_appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outChild) override {
        return ops::AppendChild(this, newChild, outChild);
    }
    HRESULT raw_removeChild(IXMLDOMNode* child, IXMLDOMNode** outChild) override {
        return ops::RemoveChild(this, child, outChild);
    }
    HRESULT raw_selectSingleNode(BSTR query, IXMLDOMNode** result) override {
        return ops::SelectSingleNode(this, query, result);
    }
    HRESULT raw_get_xml(BSTR* xml) override { return ops::GetXml(this, xml); }

private:
    static HRESULT Relative(Node* r, IXMLDOMNode** out) {
        if (out == nullptr) return E_INVALIDARG;
        return ops::GetRelative(r, out);
    }
};

// Text, CDATA section, comment, processing instruction.
class CharNode final : public NodeObject<IXMLDOMNode> {
public:
    CharNode(Kind k, DocHandle* docHandle, std::string text, bool addRef = true)
        : NodeObject(k, docHandle, addRef), data(std::move(text)) {}
    std::string data;    // UTF-8
    std::string target;  // processing instructions only
};

struct Attr {
    const Name* name;
    std::string value;  // UTF-8, as read (attribute-value normalisation already applied)
};

// The attributes of an element: storage given at creation (beside a parsed element), moved to the heap
// when it grows beyond that.
class AttrList {
public:
    AttrList() = default;
    ~AttrList();
    AttrList(const AttrList&) = delete;
    AttrList& operator=(const AttrList&) = delete;

    // REQUIRES: the list is empty; mem holds capacity attributes and outlives the list.
    void UseStorage(Attr* mem, size_t capacity) {
        m_data = mem;
        m_capacity = capacity;
    }
    void push_back(Attr&& a);  // raises std::bad_alloc

    size_t size() const { return m_size; }
    Attr& operator[](size_t i) { return m_data[i]; }
    const Attr& operator[](size_t i) const { return m_data[i]; }
    Attr* begin() { return m_data; }
    Attr* end() { return m_data + m_size; }
    const Attr* begin() const { return m_data; }
    const Attr* end() const { return m_data + m_size; }

private:
    Attr* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_onHeap = false;
};

class Element final : public NodeObject<IXMLDOMElement> {
public:
    Element(DocHandle* docHandle, const Name* tag, bool addRef = true)
        : NodeObject(Kind::Element, docHandle, addRef), name(tag) {}

    HRESULT raw_get_tagName(BSTR* tagName) override;
    HRESULT raw_getAttribute(BSTR attrName, VARIANT* value) override;
    HRESULT raw_setAttribute(BSTR attrName, VARIANT value) override;

    const Name* name;
    AttrList attrs;  // document order
};

class Document final : public NodeObject<IXMLDOMDocument> {
public:
    Document();
    ~Document() override;

    HRESULT raw_get_documentElement(IXMLDOMElement** root) override;
    HRESULT raw_createElement(BSTR tagName, IXMLDOMElement** element) override;
    HRESULT raw_load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
    HRESULT raw_loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
    HRESULT raw_save(VARIANT destination) override;
    HRESULT raw_get_parseError(IXMLDOMParseError** errorObj) override;

    Element* DocumentElement() const;

    LoadError parseError;  // of the last load
};

// The attribute map of an element and the attribute nodes it hands out (each holds the element).
HRESULT NewAttributeMap(Element* owner, IXMLDOMNamedNodeMap** map);
// Selects from any node of the owner document (used by attribute nodes too).
HRESULT SelectFrom(DocHandle* owner, BSTR query, IXMLDOMNode** result);

}  // namespace vorn::dom
