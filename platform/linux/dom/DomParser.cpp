#include "DomParser.h"

#include <vorntemp.h>

#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "DomWriter.h"
#include "NodeArena.h"

namespace vorn::dom {

namespace {

// Character data not yet made a node, and whether any of it is other than whitespace: most of it is
// the indentation between elements, which is dropped without a second look. Appends of short runs,
// one for each line Expat reports, stay inline.
class TextBuffer {
public:
    void Append(const char* s, size_t n) {
        if (n > m_capacity - m_size) Grow(n);
        char* to = m_data.get() + m_size;
        m_size += n;
        if (n <= 16) {  // a line's end or indentation: copied and looked at in one pass
            bool content = m_content;
            for (size_t i = 0; i < n; ++i) {
                const char c = s[i];
                to[i] = c;
                content |= c != ' ' && c != '\t' && c != '\n' && c != '\r';
            }
            m_content = content;
            return;
        }
        std::memcpy(to, s, n);
        if (!m_content) m_content = !IsWhitespace(s, n);
    }
    bool empty() const { return m_size == 0; }
    bool content() const { return m_content; }
    std::string str() const { return std::string(m_data.get(), m_size); }
    void clear() {
        m_size = 0;
        m_content = false;
    }

private:
    static bool IsWhitespace(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const char c = s[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        }
        return true;
    }
    void Grow(size_t n) {  // raises std::bad_alloc
        const size_t capacity = std::max(m_size + n, 2 * m_capacity + 64);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size != 0) std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_content = false;
};

// Builds the tree from Expat's events.
struct Builder {
    XML_Parser parser = nullptr;
    Document* doc = nullptr;
    Node* current = nullptr;  // the document or the open element
    int depth = 0;
    bool inDoctype = false;
    TextBuffer text;  // character data not yet made a node
    bool stopped = false;
    bool unknownEncoding = false;
    std::string encodingName;
    NodeArena arena;  // the parsed nodes' memory
    uint64_t indexStamp = DocHandle::NewIndexStamp();  // of the "//name" index the parse builds
    long created = 0;  // nodes made, each owing a reference on the document's handle
    // The last names of attributes by where the parser keeps them: it hands out one copy of each
    // attribute name for the whole parse, so a hit (checked by content) spares the hash and probe.
    static constexpr size_t kAttrCache = 8;
    const XML_Char* attrKeys[kAttrCache] = {};
    const Name* attrNames[kAttrCache] = {};
    // The tag that followed each tag the last time, by the earlier tag's address (a set of two ways
    // for each): runs of records repeat their sequence of names from group to group, and a right
    // guess (checked by content) spares the hash and probe of the name.
    static constexpr size_t kFollowers = 1024;
    struct Follower {
        const Name* after;
        const Name* tag;
    };
    Follower followers[kFollowers] = {};
    const Name* lastTag = nullptr;  // of the last start tag
    LoadError* error = nullptr;  // where a refusal of our own is noted, when the caller asks

    ~Builder() {
        if (created != 0) doc->owner->AddRef(created);
    }
};

// A node of type T carved from the arena (or from the heap when that fails), extra bytes after it.
// Its reference on the document's handle is taken with the others when the parse ends.
template <class T, class... Args>
T* NewNode(Builder& b, size_t extra, Args&&... args) {
    static_assert(alignof(T) <= NodeArena::kAlign && alignof(Attr) <= NodeArena::kAlign);
    void* mem = b.arena.Allocate(sizeof(T) + extra);
    T* node;
    if (mem != nullptr) {
        node = new (mem) T(std::forward<Args>(args)..., false);
        node->pooled = true;
    } else {
        if (extra != 0) return nullptr;
        node = new T(std::forward<Args>(args)..., false);
    }
    ++b.created;
    return node;
}

void Stop(Builder& b) {
    if (b.stopped) return;
    b.stopped = true;
    XML_StopParser(b.parser, XML_FALSE);
}

// Ends the parse with a refusal of our own, noted with its place for the parseError.
__attribute__((cold, noinline)) void Refuse(Builder& b, const char* reason) {
    if (b.stopped) return;
    if (b.error != nullptr) NoteRefusal(b.parser, reason, *b.error);
    Stop(b);
}

void Append(Builder& b, Node* node) { b.current->LinkLast(node); }

void FlushText(Builder& b) {
    if (b.text.empty()) return;
    if (b.current != b.doc && b.text.content()) {
        Append(b, NewNode<CharNode>(b, 0, Kind::Text, b.doc->owner, b.text.str()));
    }
    b.text.clear();
}

// Runs a handler body; running out of memory stops the parse, which then fails.
template <class F>
void Guarded(void* data, F body) {
    Builder& b = *static_cast<Builder*>(data);
    if (b.stopped) return;
    try {
        body(b);
    } catch (const std::bad_alloc&) {
        Stop(b);
    }
}

const Name* Intern(Builder& b, const char* s) {
    const Name* n = b.doc->owner->names.Intern(s);
    if (n == nullptr) throw std::bad_alloc();
    return n;
}

const Name* InternTag(Builder& b, const char* s) {
    // Two ways a set, the last used first, the set by the earlier tag's text hash: their addresses lie
    // in regular strides, which map runs of names to the same few sets.
    const size_t set = b.lastTag != nullptr ? b.lastTag->hash % (Builder::kFollowers / 2) : 0;
    Builder::Follower* ways = &b.followers[2 * set];
    for (int w = 0; w < 2; ++w) {
        if (ways[w].after == b.lastTag && ways[w].tag != nullptr && std::strcmp(ways[w].tag->utf8(), s) == 0) {
            if (w == 1) std::swap(ways[0], ways[1]);
            b.lastTag = ways[0].tag;
            return ways[0].tag;
        }
    }
    const Name* n = Intern(b, s);
    if (ways[1].after == b.lastTag) std::swap(ways[0], ways[1]);
    if (ways[0].after != b.lastTag) ways[1] = ways[0];
    ways[0] = Builder::Follower{b.lastTag, n};
    b.lastTag = n;
    return n;
}

const Name* InternAttrName(Builder& b, const char* s) {
    const size_t slot = (reinterpret_cast<uintptr_t>(s) >> 3) % Builder::kAttrCache;
    const Name* cached = b.attrNames[slot];
    if (b.attrKeys[slot] == s && std::strcmp(cached->utf8(), s) == 0) return cached;
    const Name* n = Intern(b, s);
    b.attrKeys[slot] = s;
    b.attrNames[slot] = n;
    return n;
}

void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** atts) {
    Guarded(data, [&](Builder& b) {
        FlushText(b);
        if (++b.depth > kMaxElementDepth) {
            Refuse(b, "Elements are nested deeper than 256 levels.");
            return;
        }
        size_t count = 0;
        while (atts[2 * count] != nullptr) ++count;
        const Name* tag = InternTag(b, name);
        // The attributes live right after the element when it comes from the arena.
        Element* e = NewNode<Element>(b, count * sizeof(Attr), b.doc->owner, tag);
        if (e != nullptr) {
            e->attrs.UseStorage(reinterpret_cast<Attr*>(reinterpret_cast<char*>(e) + sizeof(Element)), count);
        } else {
            e = NewNode<Element>(b, 0, b.doc->owner, tag);
        }
        Append(b, e);
        b.current = e;
        if (tag->indexStamp != b.indexStamp) {  // the first element of its name in document order
            tag->indexStamp = b.indexStamp;
            tag->firstElement = e;
        }
        for (size_t i = 0; i < count; ++i) e->attrs.push_back(Attr{InternAttrName(b, atts[2 * i]), AttrText(atts[2 * i + 1])});
    });
}

void XMLCALL OnEndElement(void* data, const XML_Char* /*name*/) {
    Guarded(data, [](Builder& b) {
        FlushText(b);
        b.current = b.current->parent;
        --b.depth;
    });
}

void XMLCALL OnCharacterData(void* data, const XML_Char* s, int len) {
    Guarded(data, [&](Builder& b) { b.text.Append(s, static_cast<size_t>(len)); });
}

void XMLCALL OnStartCdata(void* data) { Guarded(data, [](Builder& b) { FlushText(b); }); }

void XMLCALL OnEndCdata(void* data) {
    Guarded(data, [](Builder& b) {
        Append(b, NewNode<CharNode>(b, 0, Kind::CData, b.doc->owner, b.text.str()));
        b.text.clear();
    });
}

void XMLCALL OnComment(void* data, const XML_Char* s) {
    Guarded(data, [&](Builder& b) {
        if (b.inDoctype) return;  // belongs to the document type declaration, which is not kept
        FlushText(b);
        Append(b, NewNode<CharNode>(b, 0, Kind::Comment, b.doc->owner, s));
    });
}

void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* s) {
    Guarded(data, [&](Builder& b) {
        if (b.inDoctype) return;
        FlushText(b);
        auto* pi = NewNode<CharNode>(b, 0, Kind::ProcessingInstruction, b.doc->owner, s);
        Append(b, pi);
        pi->target = target;
    });
}

void XMLCALL OnStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Builder*>(data)->inDoctype = true;
}

void XMLCALL OnEndDoctype(void* data) { static_cast<Builder*>(data)->inDoctype = false; }

// Any entity declaration refuses the document.
void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    Refuse(*static_cast<Builder*>(data), "The document declares an entity; entity declarations are not accepted.");
}

// A reference to an entity that was not read (declared in an external subset) refuses it as well.
void XMLCALL OnSkippedEntity(void* data, const XML_Char*, int) {
    Refuse(*static_cast<Builder*>(data), "The document refers to an entity that is not declared in it.");
}

// An encoding Expat lacks: note it and fail, so that the input is decoded by iconv and parsed again.
int XMLCALL OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* /*info*/) {
    auto* b = static_cast<Builder*>(data);
    b->unknownEncoding = true;
    b->encodingName = name;
    return XML_STATUS_ERROR;
}

enum class Outcome { Loaded, Refused, UnknownEncoding };

// Tells the arena how much the tree will take, from the share of the input parsed so far and what its
// nodes took: the tree is assumed to grow with the input as it has so far.
void Project(Builder& b, size_t parsed, size_t inputSize) {
    if (parsed == 0) return;
    const size_t used = b.arena.Allocated();
    if (parsed >= inputSize) {
        b.arena.Expect(used);
        return;
    }
    const double rest = static_cast<double>(used) / static_cast<double>(parsed) * static_cast<double>(inputSize - parsed);
    b.arena.Expect(used + static_cast<size_t>(std::min(rest, 1e18)));
}

// Parses into doc, which has no children, what feed(parser, progress) hands to Expat (true when Expat
// took it all); feed calls progress(bytes) with the bytes of input handed over so far, of inputSize in
// all. On failure doc is left without children, and error (when given) says why and where. On success
// the document's "//name" index is the one the parse built.
template <class Feed>
Outcome Parse(Document* doc, const char* encoding, std::string* encodingName, LoadError* error, size_t inputSize,
              Feed feed) {
    XML_Parser parser = XML_ParserCreate(encoding);
    if (parser == nullptr) return Outcome::Refused;
    bool ok;
    bool unknownEncoding;
    {
        Builder b;
        b.parser = parser;
        b.doc = doc;
        b.current = doc;
        b.error = error;
        XML_SetUserData(parser, &b);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser, OnStartElement, OnEndElement);
        XML_SetCharacterDataHandler(parser, OnCharacterData);
        XML_SetCdataSectionHandler(parser, OnStartCdata, OnEndCdata);
        XML_SetCommentHandler(parser, OnComment);
        XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);
        XML_SetDoctypeDeclHandler(parser, OnStartDoctype, OnEndDoctype);
        XML_SetEntityDeclHandler(parser, OnEntityDecl);
        XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
        XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, &b);
        ok = feed(parser, [&b, inputSize](size_t parsed) { Project(b, parsed, inputSize); }) && !b.stopped &&
             doc->DocumentElement() != nullptr;
        if (ok) doc->owner->AdoptIndex(b.indexStamp);
        unknownEncoding = b.unknownEncoding;
        if (!ok && error != nullptr) {
            if (!b.stopped) {
                NoteExpatError(parser, *error);
            } else if (error->code == S_OK) {  // stopped without a refusal: out of memory
                NoteRefusal(parser, "Not enough memory for the document.", *error);
            }
        }
        if (unknownEncoding && encodingName != nullptr) *encodingName = b.encodingName;
    }
    XML_ParserFree(parser);
    if (ok) return Outcome::Loaded;
    doc->RemoveAllChildren();
    return unknownEncoding && encodingName != nullptr ? Outcome::UnknownEncoding : Outcome::Refused;
}

// Input goes to Expat a block at a time: Expat copies what it is handed into a buffer of its own, and
// the block is most of what the parse itself holds beside the tree. Expat's buffer takes the block,
// what is left unparsed and 1 KB of context, rounded up to a power of two: 32 KB for a 16 KB block
// (128 KB for 64 KB, a whole MB per MB of a 100 KB document). The tree's estimate is renewed after
// each block.
constexpr int kBlock = 16 * 1024;

// Hands a whole buffer to Expat.
auto FromMemory(const char* data, size_t size) {
    return [data, size](XML_Parser parser, auto&& progress) {
        size_t offset = 0;
        do {
            size_t chunk = std::min(size - offset, static_cast<size_t>(kBlock));
            bool last = offset + chunk == size;
            if (XML_Parse(parser, data + offset, static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                return false;
            }
            offset += chunk;
            progress(offset);
        } while (offset < size);
        return true;
    };
}

// Reads the file straight into Expat's buffer; a failing read leaves its errno.
auto FromFile(int fd, int& readError) {
    return [fd, &readError](XML_Parser parser, auto&& progress) {
        size_t parsed = 0;
        for (;;) {
            void* buf = XML_GetBuffer(parser, kBlock);
            if (buf == nullptr) return false;
            ssize_t r = vornplatform::sys::Read(fd, buf, kBlock);
            if (r < 0) {
                if (errno == EINTR) continue;
                readError = errno;
                return false;
            }
            if (XML_ParseBuffer(parser, static_cast<int>(r), r == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) return false;
            if (r == 0) return true;
            parsed += static_cast<size_t>(r);
            progress(parsed);
        }
    };
}

// Opens a regular file, or a link to one; -1 otherwise, with errno set (EISDIR for a folder, EINVAL for a
// pipe, device or socket). A path that is not a regular file is never opened, and the open cannot block:
// it does not wait for a writer even if a pipe takes the name between the look and the open. size, when
// given, receives the file's size at the open.
int OpenRegularFile(const std::string& path, size_t* size = nullptr) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    int fd = vornplatform::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (vornplatform::sys::Fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size != nullptr) *size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    return fd;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return i == a.size() && b[i] == 0;
}

// GB2312 and GBK documents are code page 936 documents, as on the systems that write them.
std::string IconvName(const std::string& declared) {
    for (const char* alias : {"GB2312", "GBK", "CP936", "MS936", "WINDOWS-936", "X-GBK", "CSGB2312", "GB_2312-80"}) {
        if (EqualsNoCase(declared, alias)) return "CP936";
    }
    return declared;
}

// The whole input decoded to UTF-8; false when iconv does not know the encoding or the input is not in it.
bool DecodeToUtf8(const std::string& encoding, const char* data, size_t size, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", IconvName(encoding).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.resize(size * 2 + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    bool ok = true;
    for (;;) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPtr, &outLeft) : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        used = static_cast<size_t>(outPtr - out.data());
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush the shift state, then stop.
                outPtr = out.data() + used;
                outLeft = out.size() - used;
                if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) ok = false;
                used = static_cast<size_t>(outPtr - out.data());
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: the input is not in that encoding
        break;
    }
    iconv_close(cd);
    out.resize(used);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    out.clear();
    out.resize(64 * 1024);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        ssize_t r = vornplatform::sys::Read(fd, out.data() + used, out.size() - used);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (r == 0) break;
        used += static_cast<size_t>(r);
    }
    const int e = errno;
    ::close(fd);
    errno = e;
    out.resize(used);
    return ok;
}

}  // namespace

bool LoadFile(Document* doc, const std::string& path, LoadError* error) {
    doc->RemoveAllChildren();
    try {
        std::string encoding;
        size_t size = 0;
        int fd = OpenRegularFile(path, &size);
        if (fd < 0) {
            NoteFileError(error, errno);
            return false;
        }
        int readError = 0;
        Outcome r = Parse(doc, nullptr, &encoding, error, size, FromFile(fd, readError));
        ::close(fd);
        if (readError != 0) NoteFileError(error, readError);
        if (r != Outcome::UnknownEncoding) return r == Outcome::Loaded;
        // A declared encoding Expat lacks: decode the whole file and parse it again as UTF-8.
        std::string bytes, utf8;
        if (!ReadWholeFile(path, bytes)) {
            NoteFileError(error, errno);
            return false;
        }
        if (!DecodeToUtf8(encoding, bytes.data(), bytes.size(), utf8)) {
            NoteEncodingError(encoding, error);
            return false;
        }
        bytes = std::string();
        if (error != nullptr) *error = LoadError{};
        return Parse(doc, "UTF-8", nullptr, error, utf8.size(), FromMemory(utf8.data(), utf8.size())) == Outcome::Loaded;
    } catch (const std::bad_alloc&) {
        doc->RemoveAllChildren();
        return false;
    }
}

bool LoadText(Document* doc, const WCHAR* text, size_t length, LoadError* error) {
    doc->RemoveAllChildren();
    try {
        std::string bytes(length * 2, '\0');
        for (size_t i = 0; i < length; ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        return Parse(doc, "UTF-16LE", nullptr, error, bytes.size(), FromMemory(bytes.data(), bytes.size())) ==
               Outcome::Loaded;
    } catch (const std::bad_alloc&) {
        doc->RemoveAllChildren();
        return false;
    }
}

}  // namespace vorn::dom
