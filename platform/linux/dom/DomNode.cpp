#include "DomNode.h"

#include <vornfastdom.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

#include "DomError.h"
#include "DomFast.h"
#include "NodeArena.h"
#include "DomWriter.h"
#include "Utf.h"
#include "XmlName.h"

namespace vorn::dom {

namespace {

// Gives back what freed nodes held, batched: consecutive nodes mostly share their owner and their
// arena chunk, so each shared count is updated once per run instead of once per node.
class Reclaimer {
public:
    ~Reclaimer() {
        FlushOwner();
        FlushChunk();
    }

    void Free(Node* n) {
        void* memory = dynamic_cast<void*>(n);  // the start of the whole object
        bool pooled = n->pooled;
        DocHandle* owner = n->owner;
        n->~Node();
        if (owner != m_owner) {
            FlushOwner();
            m_owner = owner;
        }
        ++m_ownerRefs;
        if (!pooled) {
            ::operator delete(memory);
            return;
        }
        NodeArena::Free(memory);
        void* chunk = NodeArena::ChunkOf(memory);
        if (chunk != m_chunk) {
            FlushChunk();
            m_chunk = chunk;
        }
        ++m_chunkRefs;
    }

private:
    void FlushOwner() {
        if (m_ownerRefs != 0) m_owner->Release(m_ownerRefs);
        m_ownerRefs = 0;
    }
    void FlushChunk() {
        if (m_chunkRefs != 0) NodeArena::Release(m_chunk, m_chunkRefs);
        m_chunkRefs = 0;
    }

    DocHandle* m_owner = nullptr;
    long m_ownerRefs = 0;
    void* m_chunk = nullptr;
    size_t m_chunkRefs = 0;
};

// Trees of at least this many nodes (a document of about 400 KB) hand the freed memory back to the
// system when they go: a large document's memory would otherwise stay resident in the heap after the
// document is gone. A smaller tree leaves at most a few hundred KB of free heap for the next document,
// which is spared faulting it in again (about 4% of the open of a 100 KB document).
constexpr size_t kTrimAfterNodes = 16384;

// Frees root and every descendant no one else holds, without recursion: dying children are chained
// through their (no longer used) next links. Returns the number of nodes freed.
size_t FreeTree(Node* root) {
    size_t freed = 0;
    Reclaimer reclaim;
    Node* pending = nullptr;
    Node* n = root;
    while (n != nullptr) {
        for (Node* c = n->first; c != nullptr;) {
            Node* following = c->next;
            if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                c->next = pending;
                pending = c;
            } else {
                c->parent = c->prev = c->next = nullptr;  // it lives on, detached
            }
            c = following;
        }
        reclaim.Free(n);
        ++freed;
        n = pending;
        if (n != nullptr) pending = n->next;
    }
    return freed;
}

void DestroyTree(Node* root) {
    if (FreeTree(root) >= kTrimAfterNodes) malloc_trim(0);
}

BSTR LiteralBstr(const char16_t* s) { return SysAllocString(s); }

HRESULT OutOfMemory() { return Fail(E_OUTOFMEMORY, nullptr); }

// Moves the names of every node of the subtree into the table of to, then makes to their owner.
// Interns first, keeping the new names in order, so running out of memory leaves the subtree as it
// was. Attribute names mostly repeat from element to element, so the last one is remembered.
void Adopt(Node* root, DocHandle* to) {
    NameTable& names = to->names;
    const Name* lastFrom = nullptr;
    const Name* lastTo = nullptr;
    auto intern = [&](const Name* from) {
        const Name* n = names.Intern(*from);
        if (n == nullptr) throw std::bad_alloc();
        return n;
    };
    auto internAttr = [&](const Name* from) {
        if (from != lastFrom) {
            lastTo = intern(from);
            lastFrom = from;
        }
        return lastTo;
    };
    const Name* inlineNames[16];
    std::vector<const Name*> moreNames;
    size_t count = 0;
    auto keep = [&](const Name* n) {
        if (count < std::size(inlineNames)) {
            inlineNames[count] = n;
        } else {
            moreNames.push_back(n);
        }
        ++count;
    };
    for (Node* n = root; n != nullptr; n = NextInSubtree(n, root)) {
        if (n->kind != Kind::Element) continue;
        auto* e = static_cast<Element*>(n);
        keep(intern(e->name));
        for (const Attr& a : e->attrs) keep(internAttr(a.name));
    }

    size_t next = 0;
    auto taken = [&]() {
        const size_t i = next++;
        return i < std::size(inlineNames) ? inlineNames[i] : moreNames[i - std::size(inlineNames)];
    };
    long moved = 0;
    DocHandle* from = root->owner;
    for (Node* n = root; n != nullptr; n = NextInSubtree(n, root)) {
        if (n->kind == Kind::Element) {
            auto* e = static_cast<Element*>(n);
            e->name = taken();
            for (Attr& a : e->attrs) a.name = taken();
        }
        if (n->owner != from) {
            to->AddRef(moved);
            from->Release(moved);
            moved = 0;
            from = n->owner;
        }
        ++moved;
        n->owner = to;
    }
    to->AddRef(moved);
    from->Release(moved);
}

bool IsAncestor(const Node* a, const Node* n) {
    for (const Node* p = n->parent; p != nullptr; p = p->parent) {
        if (p == a) return true;
    }
    return false;
}

void CollectText(Node* root, std::string& out) {
    for (Node* n = root; n != nullptr; n = NextInSubtree(n, root)) {
        if (n->IsCharData()) out += static_cast<CharNode*>(n)->data;
    }
}

}  // namespace

void AttrText::AssignLong(std::string_view s) {
    if (s.size() > UINT32_MAX) throw std::bad_alloc();
    char* data = static_cast<char*>(::operator new(s.size()));
    std::memcpy(data, s.data(), s.size());
    const auto size = static_cast<uint32_t>(s.size());
    std::memcpy(m_raw, &data, sizeof data);
    std::memcpy(m_raw + sizeof data, &size, sizeof size);
    m_raw[kInline] = static_cast<char>(kHeap);
}

void AttrText::Free() noexcept {
    if (!OnHeap()) return;
    char* data;
    std::memcpy(&data, m_raw, sizeof data);
    ::operator delete(data);
    SetInlineSize(0);
}

AttrList::~AttrList() {
    for (Attr& a : *this) a.~Attr();
    if (m_onHeap) {
        DropIndex();
        ::operator delete(reinterpret_cast<char*>(m_data) - kHeader);
    }
}

bool AttrList::MoveToHeap(uint32_t capacity) noexcept {
    static_assert(kHeader % alignof(Attr) == 0 && alignof(Attr) <= alignof(std::max_align_t));
    auto* block = static_cast<char*>(::operator new(kHeader + capacity * sizeof(Attr), std::nothrow));
    if (block == nullptr) return false;
    auto* data = reinterpret_cast<Attr*>(block + kHeader);
    *reinterpret_cast<uint32_t**>(block) = Index();
    for (size_t i = 0; i < m_size; ++i) {
        new (data + i) Attr(std::move(m_data[i]));
        m_data[i].~Attr();
    }
    if (m_onHeap) ::operator delete(reinterpret_cast<char*>(m_data) - kHeader);
    m_data = data;
    m_capacity = capacity;
    m_onHeap = 1;
    return true;
}

void AttrList::PushBackSlow(Attr&& a) {
    if (m_size == m_capacity) {
        if (m_capacity > kMaxCapacity / 2) throw std::bad_alloc();
        if (!MoveToHeap(m_capacity < 4 ? 4 : m_capacity * 2)) throw std::bad_alloc();
    }
    new (m_data + m_size) Attr(std::move(a));
    ++m_size;
    if (Index() == nullptr) return;
    if (2 * m_size <= (size_t{1} << m_indexBits)) {
        IndexAdd(static_cast<uint32_t>(m_size - 1));
    } else {
        BuildIndex(m_size);  // twice the slots; without memory for them lookups scan again
    }
}

Attr* AttrList::Find(const Name* key) noexcept {
    uint32_t* index = Index();
    if (index == nullptr) {
        if (m_size <= kIndexFrom || !BuildIndex(m_size)) {
            for (Attr& a : *this) {
                if (a.name == key) return &a;
            }
            return nullptr;
        }
        index = HeapIndex();
    }
    const size_t mask = (size_t{1} << m_indexBits) - 1;
    for (size_t i = SlotOf(key->hash);; i = (i + 1) & mask) {
        const uint32_t p = index[i];
        if (p == 0) return nullptr;
        if (m_data[p - 1].name == key) return &m_data[p - 1];
    }
}

// Added in document order, so of two attributes of one name (which no element holds) the first is
// found, as a scan finds it. REQUIRES: the list has an index.
void AttrList::IndexAdd(uint32_t position) noexcept {
    uint32_t* index = HeapIndex();
    const size_t mask = (size_t{1} << m_indexBits) - 1;
    size_t i = SlotOf(m_data[position].name->hash);
    while (index[i] != 0) i = (i + 1) & mask;
    index[i] = position + 1;
}

// Replaces the index with one of at least twice forSize slots holding every attribute, moving the
// attributes to the heap first when they are beside their element. On failure there is no index.
bool AttrList::BuildIndex(size_t forSize) noexcept {
    DropIndex();
    if (forSize >= UINT32_MAX / 4) return false;
    if (!m_onHeap && !MoveToHeap(m_capacity)) return false;
    uint8_t bits = 6;
    while ((size_t{1} << bits) < 2 * forSize) ++bits;
    auto* slots = new (std::nothrow) uint32_t[size_t{1} << bits]();
    if (slots == nullptr) return false;
    HeapIndex() = slots;
    m_indexBits = bits;
    for (size_t p = 0; p < m_size; ++p) IndexAdd(static_cast<uint32_t>(p));
    return true;
}

void AttrList::DropIndex() noexcept {
    if (!m_onHeap) return;
    delete[] HeapIndex();
    HeapIndex() = nullptr;
    m_indexBits = 0;
}

DocHandle::DocHandle() { NameTable::TakeSpare(names); }

DocHandle::~DocHandle() { NameTable::GiveSpare(names); }

// Stamps are unique across documents, because a name table and its stamps pass on to the next
// document of the thread.
uint64_t DocHandle::NewIndexStamp() {
    static std::atomic<uint64_t> s_lastStamp{0};
    return s_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t DocHandle::IndexStamp() {
    if (m_indexStamp != 0 && m_indexedVersion == treeVersion) return m_indexStamp;
    const uint64_t stamp = NewIndexStamp();
    for (Node* x = doc; x != nullptr; x = NextInSubtree(x, doc)) {
        if (x->kind != Kind::Element) continue;
        const Name* name = static_cast<Element*>(x)->name;
        if (name->indexStamp == stamp) continue;
        name->indexStamp = stamp;
        name->firstElement = static_cast<Element*>(x);
    }
    m_indexStamp = stamp;
    m_indexedVersion = treeVersion;
    return stamp;
}

Node::Node(Kind k, DocHandle* docHandle, bool addRef) : kind(k), owner(docHandle) {
    if (addRef) owner->AddRef();
}

ULONG Node::ReleaseNode() {
    ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) DestroyTree(this);
    return left;
}

void Node::LinkLast(Node* child) {
    ++owner->treeVersion;
    if (child->IsCharData()) ++charChildren;
    child->parent = this;
    child->next = nullptr;
    if (first == nullptr) {
        first = child;
    } else {
        Node* lastChild = first->prev;
        lastChild->next = child;
        child->prev = lastChild;
    }
    first->prev = child;
}

void Node::Unlink() {
    if (parent == nullptr) return;
    ++parent->owner->treeVersion;
    if (IsCharData()) --parent->charChildren;
    // prev of the first child is the last child.
    if (parent->first == this) {
        parent->first = next;
    } else {
        prev->next = next;
    }
    if (next != nullptr) {
        next->prev = prev;
    } else if (parent->first != nullptr) {
        parent->first->prev = prev;  // this was the last child
    }
    parent = prev = next = nullptr;
}

void Node::RemoveAllChildren() {
    while (first != nullptr) {
        Node* c = first;
        c->Unlink();
        c->ReleaseNode();
    }
}

namespace {

// Asked of any interface pointer, our nodes answer with their Node and take no reference; no other
// object knows it. Cheaper than a cross-cast through the type information of two libraries.
const IID kNodeImplIid = {0x6E0A57C2, 0x3B1D, 0x4F8E, {0x9A, 0x41, 0x5C, 0x7D, 0x2E, 0x90, 0x13, 0xB4}};

}  // namespace

Node* NodeFromInterface(IUnknown* p) {
    void* node = nullptr;
    if (p == nullptr || p->QueryInterface(kNodeImplIid, &node) != S_OK) return nullptr;
    return static_cast<Node*>(node);
}

namespace ops {

HRESULT QueryInterface(Node* n, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    void* p = nullptr;
    if (riid == kNodeImplIid) {
        *ppv = n;
        return S_OK;
    }
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) {
        p = n->Interface();
    } else if (riid == IID_IXMLDOMElement && n->kind == Kind::Element) {
        p = static_cast<IXMLDOMElement*>(static_cast<Element*>(n));
    } else if (riid == IID_IVornFastElement && n->kind == Kind::Element) {
        return QueryFastElement(static_cast<Element*>(n), ppv);
    } else if (riid == IID_IXMLDOMDocument && n->kind == Kind::Document) {
        p = static_cast<IXMLDOMDocument*>(static_cast<Document*>(n));
    } else if (riid == IID_IXMLDOMDocument2 && n->kind == Kind::Document) {
        p = static_cast<IXMLDOMDocument2*>(static_cast<Document*>(n));
    } else {
        return E_NOINTERFACE;
    }
    n->AddRefNode();
    *ppv = p;
    return S_OK;
}

HRESULT GetNodeName(Node* n, BSTR* name) {
    if (name == nullptr) return E_INVALIDARG;
    switch (n->kind) {
        case Kind::Document: *name = LiteralBstr(u"#document"); break;
        case Kind::Element: {
            const Name* tag = static_cast<Element*>(n)->name;
            *name = SysAllocStringLen(tag->wide(), tag->len16);
            break;
        }
        case Kind::Text: *name = LiteralBstr(u"#text"); break;
        case Kind::CData: *name = LiteralBstr(u"#cdata-section"); break;
        case Kind::Comment: *name = LiteralBstr(u"#comment"); break;
        case Kind::ProcessingInstruction: *name = BstrFromUtf8(static_cast<CharNode*>(n)->target); break;
    }
    return *name != nullptr ? S_OK : OutOfMemory();
}

HRESULT GetNodeType(Node* n, DOMNodeType* type) {
    if (type == nullptr) return E_INVALIDARG;
    switch (n->kind) {
        case Kind::Document: *type = NODE_DOCUMENT; break;
        case Kind::Element: *type = NODE_ELEMENT; break;
        case Kind::Text: *type = NODE_TEXT; break;
        case Kind::CData: *type = NODE_CDATA_SECTION; break;
        case Kind::Comment: *type = NODE_COMMENT; break;
        case Kind::ProcessingInstruction: *type = NODE_PROCESSING_INSTRUCTION; break;
    }
    return S_OK;
}

HRESULT GetNodeTypedValue(Node* n, VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    VariantInit(value);
    if (n->IsContainer()) {
        value->vt = VT_NULL;
        return S_OK;
    }
    BSTR b = BstrFromUtf8(static_cast<CharNode*>(n)->data);
    if (b == nullptr) return OutOfMemory();
    value->vt = VT_BSTR;
    value->bstrVal = b;
    return S_OK;
}

HRESULT GetText(Node* n, BSTR* text) {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    try {
        if (n->IsContainer()) {
            std::string all;
            CollectText(n, all);
            *text = BstrFromUtf8(all);
        } else {
            *text = BstrFromUtf8(static_cast<CharNode*>(n)->data);
        }
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    return *text != nullptr ? S_OK : OutOfMemory();
}

HRESULT GetAttributes(Node* n, IXMLDOMNamedNodeMap** map) {
    if (map == nullptr) return E_INVALIDARG;
    *map = nullptr;
    if (n->kind != Kind::Element) return S_FALSE;
    return NewAttributeMap(static_cast<Element*>(n), map);
}

HRESULT GetRelative(Node* relative, IXMLDOMNode** out) {
    if (relative == nullptr) {
        *out = nullptr;
        return S_FALSE;
    }
    relative->AddRefNode();
    *out = relative->Interface();
    return S_OK;
}

HRESULT AppendChild(Node* n, IXMLDOMNode* newChild, IXMLDOMNode** outChild) {
    if (outChild != nullptr) *outChild = nullptr;
    if (newChild == nullptr) return Fail(E_INVALIDARG, u"The node to append is null.");
    Node* child = NodeFromInterface(newChild);
    if (child == nullptr) {
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(newChild->raw_get_nodeType(&type)) && type == NODE_ATTRIBUTE) {
            return Fail(E_FAIL, u"An attribute cannot be appended as a child.");
        }
        return Fail(E_INVALIDARG, u"The node to append does not belong to this DOM.");
    }
    if (!n->IsContainer()) return Fail(E_FAIL, u"This node cannot have children.");
    if (child->kind == Kind::Document) return Fail(E_FAIL, u"A document cannot be appended as a child.");
    // Only a node with children can be an ancestor of n; a fresh node needs no walk up the tree.
    if (child == n || (child->first != nullptr && IsAncestor(child, n))) {
        return Fail(E_FAIL, u"A node cannot be appended to itself or to one of its descendants.");
    }
    if (n->kind == Kind::Document) {
        if (child->IsCharData()) return Fail(E_FAIL, u"Text cannot be a child of the document.");
        Element* root = static_cast<Document*>(n)->DocumentElement();
        if (child->kind == Kind::Element && root != nullptr && root != child) {
            return Fail(E_FAIL, u"Only one top level element is allowed in an XML document.");
        }
    }
    try {
        if (child->owner != n->owner) Adopt(child, n->owner);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    if (child->parent != nullptr) {
        child->Unlink();  // the old parent's reference passes to the new parent
    } else {
        child->AddRefNode();
    }
    n->LinkLast(child);
    if (outChild != nullptr) {
        child->AddRefNode();
        *outChild = child->Interface();
    }
    return S_OK;
}

HRESULT RemoveChild(Node* n, IXMLDOMNode* child, IXMLDOMNode** outChild) {
    if (outChild != nullptr) *outChild = nullptr;
    Node* c = NodeFromInterface(child);
    if (c == nullptr || c->parent != n) return Fail(E_INVALIDARG, u"The node to remove is not a child of this node.");
    c->Unlink();
    if (outChild != nullptr) {
        *outChild = c->Interface();  // the parent's reference passes to the caller
    } else {
        c->ReleaseNode();
    }
    return S_OK;
}

HRESULT SelectSingleNode(Node* n, BSTR query, IXMLDOMNode** result) { return SelectFrom(n->owner, query, result); }

HRESULT GetXml(Node* n, BSTR* xml) {
    if (xml == nullptr) return E_INVALIDARG;
    *xml = nullptr;
    try {
        std::string text;
        WriteXml(n, text);
        *xml = BstrFromUtf8(text);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    return *xml != nullptr ? S_OK : OutOfMemory();
}

}  // namespace ops

// Only "//name" is understood: the first element of that name in document order in the owner document.
HRESULT SelectFrom(DocHandle* owner, BSTR query, IXMLDOMNode** result) {
    if (result == nullptr) return E_INVALIDARG;
    *result = nullptr;
    std::string q;
    if (!Utf8FromBstr(query, q) || q.size() < 3 || q[0] != '/' || q[1] != '/' || !IsXmlName(q.substr(2))) {
        return Fail(E_FAIL, u"Only queries of the form //name are supported.");
    }
    Document* doc = owner->doc;
    if (doc == nullptr) return S_FALSE;
    const Name* key = owner->names.Find(std::string_view(q).substr(2));
    if (key == nullptr) return S_FALSE;
    const uint64_t stamp = owner->IndexStamp();
    if (key->indexStamp != stamp) return S_FALSE;
    Element* found = key->firstElement;
    found->AddRefNode();
    *result = found->Interface();
    return S_OK;
}

}  // namespace vorn::dom
