// The platform's DOM: reference-counted nodes behind the msxml.h interfaces.
//
// Ownership: a parent holds one reference on each child; parent and sibling links are plain pointers.
// Every node holds a reference on its owner document's DocHandle, which carries the document's name
// table and a weak pointer to the document (cleared when the document goes). Nothing here recurses on
// the depth of a tree: walks follow the parent and sibling links, and a tree is freed from a list.
#pragma once

#include <msxml.h>

#include <atomic>
#include <new>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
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
    // Counts the changes to the links of nodes this handle owns: the "//name" index of the document is
    // valid while it is unchanged.
    uint64_t treeVersion = 0;

    // The stamp of the document's index of first elements by name (Name::indexStamp), made by one walk
    // of the tree when the tree has changed since the last one. REQUIRES: doc is not null.
    uint64_t IndexStamp();
    // A stamp no index has had yet, for an index built as the tree is (a parse stamps each name's first
    // element in document order), and taking such an index as the current tree's.
    static uint64_t NewIndexStamp();
    void AdoptIndex(uint64_t stamp) {
        m_indexStamp = stamp;
        m_indexedVersion = treeVersion;
    }

private:
    std::atomic<long> m_refs{1};
    uint64_t m_indexedVersion = 0;
    uint64_t m_indexStamp = 0;  // 0: no index yet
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

    Node* LastChild() const { return first != nullptr ? first->prev : nullptr; }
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
    Node* prev = nullptr;  // of the first child: the last child, so that a node needs no last link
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
    HRESULT raw_get_lastChild(IXMLDOMNode** child) override { return Relative(LastChild(), child); }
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

// An attribute's value, UTF-8: up to kInline bytes inside the object, longer ones on the heap. Half
// the size of a std::string, because a document holds one for every attribute it has. The last byte
// tells the forms apart: kHeap on the heap (pointer, then 32-bit size), else kInline - size, which is 0
// (a terminator) when the text fills the inline bytes.
class AttrText {
public:
    AttrText() noexcept { SetInlineSize(0); }
    explicit AttrText(std::string_view s) { Assign(s); }  // raises std::bad_alloc
    AttrText(AttrText&& other) noexcept {
        std::memcpy(m_raw, other.m_raw, sizeof m_raw);
        other.SetInlineSize(0);
    }
    AttrText& operator=(AttrText&& other) noexcept {
        if (this != &other) {
            Free();
            std::memcpy(m_raw, other.m_raw, sizeof m_raw);
            other.SetInlineSize(0);
        }
        return *this;
    }
    AttrText(const AttrText&) = delete;
    AttrText& operator=(const AttrText&) = delete;
    ~AttrText() { Free(); }

    std::string_view view() const {
        if (!OnHeap()) return std::string_view(m_raw, kInline - static_cast<unsigned char>(m_raw[kInline]));
        const char* data;
        uint32_t size;
        std::memcpy(&data, m_raw, sizeof data);
        std::memcpy(&size, m_raw + sizeof data, sizeof size);
        return std::string_view(data, size);
    }

private:
    static constexpr size_t kInline = 15;
    static constexpr unsigned char kHeap = 0xFF;

    bool OnHeap() const { return static_cast<unsigned char>(m_raw[kInline]) == kHeap; }
    void SetInlineSize(size_t n) { m_raw[kInline] = static_cast<char>(kInline - n); }
    // Short text is copied in a few fixed-size moves that stay inside s.
    void Assign(std::string_view s) {
        const size_t n = s.size();
        if (n > kInline) {
            AssignLong(s);
            return;
        }
        const char* p = s.data();
        if (n >= 8) {
            std::memcpy(m_raw, p, 8);
            std::memcpy(m_raw + n - 8, p + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(m_raw, p, 4);
            std::memcpy(m_raw + n - 4, p + n - 4, 4);
        } else {
            for (size_t i = 0; i < n; ++i) m_raw[i] = p[i];
        }
        SetInlineSize(n);
    }
    void AssignLong(std::string_view s);
    void Free() noexcept;

    alignas(char*) char m_raw[kInline + 1];
};

struct Attr {
    const Name* name;
    AttrText value;  // as read (attribute-value normalisation already applied)
};

// The attributes of an element, in document order: storage given at creation (beside a parsed
// element), moved to the heap when it grows beyond that. An element with more than kIndexFrom
// attributes also gets an index from name to position, built by the first lookup and kept up by every
// append, so looking a name up costs the same whatever the count. The index is keyed by the name's
// text hash and checks the name at the position it finds, so it stays right when a move to another
// document swaps every name for the other table's name of the same text. The index's pointer lives in
// a header before the attributes on the heap (an indexed list moves there first), so that the list
// takes two words: a document holds one for every element.
class AttrList {
public:
    AttrList() : m_capacity(0), m_indexBits(0), m_onHeap(0) {}
    ~AttrList();
    AttrList(const AttrList&) = delete;
    AttrList& operator=(const AttrList&) = delete;

    // REQUIRES: the list is empty; mem holds capacity attributes and outlives the list.
    void UseStorage(Attr* mem, size_t capacity) {
        m_data = mem;
        m_capacity = static_cast<uint32_t>(capacity < kMaxCapacity ? capacity : kMaxCapacity);
    }
    // Raises std::bad_alloc. Into free storage of a list without an index in place, else through Grow.
    void push_back(Attr&& a) {
        if (m_size < m_capacity && Index() == nullptr) {
            new (m_data + m_size) Attr(std::move(a));
            ++m_size;
            return;
        }
        PushBackSlow(std::move(a));
    }
    // The attribute of that name; null when there is none.
    Attr* Find(const Name* key) noexcept;

    size_t size() const { return m_size; }
    Attr& operator[](size_t i) { return m_data[i]; }
    const Attr& operator[](size_t i) const { return m_data[i]; }
    Attr* begin() { return m_data; }
    Attr* end() { return m_data + m_size; }
    const Attr* begin() const { return m_data; }
    const Attr* end() const { return m_data + m_size; }

    static constexpr size_t kIndexFrom = 16;
    static constexpr uint32_t kMaxCapacity = (uint32_t{1} << 25) - 1;

private:
    void PushBackSlow(Attr&& a);
    // Slots hold position + 1 (0 is free); at most half of them are taken.
    size_t SlotOf(uint32_t hash) const { return (hash * 0x9E3779B1u) >> (32 - m_indexBits); }
    void IndexAdd(uint32_t position) noexcept;
    bool BuildIndex(size_t forSize) noexcept;
    void DropIndex() noexcept;
    // The heap storage's header: the index, null when there is none.
    static constexpr size_t kHeader = sizeof(void*);
    uint32_t*& HeapIndex() const { return *reinterpret_cast<uint32_t**>(reinterpret_cast<char*>(m_data) - kHeader); }
    uint32_t* Index() const { return m_onHeap ? HeapIndex() : nullptr; }
    // Moves the attributes to new heap storage for capacity of them, the index going with them; false
    // without memory for it (the list is unchanged then).
    bool MoveToHeap(uint32_t capacity) noexcept;

    Attr* m_data = nullptr;
    uint32_t m_size = 0;
    // Packed beside the size, so that the list takes two words.
    uint32_t m_capacity : 25;
    uint32_t m_indexBits : 6;
    uint32_t m_onHeap : 1;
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

// The language of selectSingleNode, as the document's "SelectionLanguage" property names it. The
// stand-in answers "//name" the same way in both; only the property tells them apart.
enum class SelectionLanguage : uint8_t { XslPattern, XPath };

class Document final : public NodeObject<IXMLDOMDocument2> {
public:
    // xpathOnly: a document of the 4.0 class, which starts with XPath and knows no other language;
    // otherwise the 3.0 class, which starts with the older pattern language.
    explicit Document(bool xpathOnly);
    ~Document() override;

    HRESULT raw_get_documentElement(IXMLDOMElement** root) override;
    HRESULT raw_createElement(BSTR tagName, IXMLDOMElement** element) override;
    HRESULT raw_load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
    HRESULT raw_loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
    HRESULT raw_save(VARIANT destination) override;
    HRESULT raw_get_parseError(IXMLDOMParseError** errorObj) override;
    HRESULT raw_setProperty(BSTR name, VARIANT value) override;
    HRESULT raw_getProperty(BSTR name, VARIANT* value) override;

    Element* DocumentElement() const;

    LoadError parseError;  // of the last load
    const bool xpathOnly;
    SelectionLanguage selectionLanguage;
};

// The attribute map of an element and the attribute nodes it hands out (each holds the element).
HRESULT NewAttributeMap(Element* owner, IXMLDOMNamedNodeMap** map);
// Selects from any node of the owner document (used by attribute nodes too).
HRESULT SelectFrom(DocHandle* owner, BSTR query, IXMLDOMNode** result);

}  // namespace vorn::dom
