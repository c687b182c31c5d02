#include "DomWriter.h"

#include <vorntemp.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "DomError.h"
#include "Utf.h"

namespace vorn::dom {

namespace {

constexpr size_t kFlushSize = 1u << 20;
constexpr size_t kTextBlockSize = 16u << 10;  // of a text collected into a string

// Output buffer: a block filled through Put or through Reserve and Commit, handed on when full to a
// string or to a file (a large block at a time).
class Sink {
public:
    explicit Sink(std::string& out) : m_out(&out), m_fd(-1), m_size(kTextBlockSize) { Init(); }
    explicit Sink(int fd) : m_out(nullptr), m_fd(fd), m_size(kFlushSize) { Init(); }
    ~Sink() { Drain(); }

    // The largest request Reserve always grants.
    static constexpr size_t kMaxReserve = kTextBlockSize / 2;

    // Room for n bytes (n at most kMaxReserve) at the position returned; Commit(end) takes what was
    // written up to end.
    char* Reserve(size_t n) {
        if (static_cast<size_t>(m_end - m_pos) < n) Drain();
        return m_pos;
    }
    void Commit(char* end) { m_pos = end; }

    void Put(const char* s, size_t n) {
        if (static_cast<size_t>(m_end - m_pos) < n) {
            Drain();
            if (n > m_size / 2) {
                Emit(s, n);
                return;
            }
        }
        std::memcpy(m_pos, s, n);
        m_pos += n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    void Put(char c) {
        if (m_pos == m_end) Drain();
        *m_pos++ = c;
    }
    // Writes out everything put so far.
    void Flush() { Drain(); }
    int error() const { return m_error; }

private:
    void Init() {
        m_block.reset(new char[m_size]);
        m_pos = m_block.get();
        m_end = m_pos + m_size;
    }
    void Drain() {
        if (m_pos != m_block.get()) {
            Emit(m_block.get(), static_cast<size_t>(m_pos - m_block.get()));
            m_pos = m_block.get();
        }
    }
    void Emit(const char* s, size_t n) {
        if (m_out != nullptr) {
            m_out->append(s, n);
            return;
        }
        size_t done = 0;
        while (done < n && m_error == 0) {
            ssize_t w = vornplatform::sys::Write(m_fd, s + done, n - done);
            if (w < 0) {
                if (errno != EINTR) m_error = errno;
            } else {
                done += static_cast<size_t>(w);
            }
        }
    }

    std::string* m_out;
    int m_fd;
    int m_error = 0;
    size_t m_size;
    std::unique_ptr<char[]> m_block;
    // Bytes from the start of m_block up to m_pos wait to be written; m_end is one past the block.
    char* m_pos = nullptr;
    char* m_end = nullptr;
};

// Characters that need a reference: bit 1 in attribute values, bit 2 in text.
struct EscapeTable {
    unsigned char flags[256] = {};
    EscapeTable() {
        // A parser turns a literal tab or line break in an attribute value into a space, so these
        // go out as references. In text only the carriage return needs that, because line-end
        // handling would change it to a line feed.
        for (unsigned char c : {'&', '<', '>', '"', '\t', '\n', '\r'}) flags[c] |= 1;
        for (unsigned char c : {'&', '<', '>', '\r'}) flags[c] |= 2;
    }
};
const EscapeTable kEscapes;

// The two overloads let PutEscaped serve a string and a Sink with the same code.
void Append(std::string& out, const char* s, size_t n) { out.append(s, n); }
void Append(Sink& out, const char* s, size_t n) { out.Put(s, n); }

const char* Reference(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\t': return "&#9;";
        case '\n': return "&#10;";
        default: return "&#13;";
    }
}

// The longest reference a character is written as.
constexpr size_t kMaxReference = 6;

// Copies stretches that need no escaping in one piece. With mask 2, a<b goes out as "a", "&lt;"
// and, after the loop, "b". Bytes of multi-byte UTF-8 characters carry no flags and pass
// unchanged.
template <class Out>
void PutEscaped(std::string_view s, unsigned char mask, Out& out) {
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    for (; p < end; ++p) {
        if ((kEscapes.flags[static_cast<unsigned char>(*p)] & mask) == 0) continue;
        Append(out, run, static_cast<size_t>(p - run));
        const char* ref = Reference(*p);
        Append(out, ref, std::strlen(ref));
        run = p + 1;
    }
    Append(out, run, static_cast<size_t>(end - run));
}

// Copies n bytes to o and returns the end: short texts (names, numbers) in a few moves that stay
// inside [s, s + n), longer ones by memcpy.
inline char* Copy(char* o, const char* s, size_t n) {
    if (n >= 8) {
        if (n > 32) {
            std::memcpy(o, s, n);
        } else if (n > 16) {
            std::memcpy(o, s, 16);
            std::memcpy(o + n - 16, s + n - 16, 16);
        } else {
            std::memcpy(o, s, 8);
            std::memcpy(o + n - 8, s + n - 8, 8);
        }
    } else if (n >= 4) {
        std::memcpy(o, s, 4);
        std::memcpy(o + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(o, s, 2);
        std::memcpy(o + n - 2, s + n - 2, 2);
    } else if (n == 1) {
        *o = *s;
    }
    return o + n;
}

// An attribute value written with its references at o (room for kMaxReference bytes a byte); the end.
inline char* CopyEscapedValue(char* o, std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char c = *p++;
        if ((kEscapes.flags[static_cast<unsigned char>(c)] & 1) == 0) {
            *o++ = c;
            continue;
        }
        const char* ref = Reference(c);
        const size_t n = std::strlen(ref);
        std::memcpy(o, ref, n);
        o += n;
    }
    return o;
}

// CRLF and up to the maximum depth of tabs, cut to length as needed.
const std::string kBreaks = "\r\n" + std::string(kMaxElementDepth + 1, '\t');

inline void NewLine(Sink& out, int depth) {
    size_t n = static_cast<size_t>(depth) + 2;
    if (n <= kBreaks.size()) {
        out.Commit(Copy(out.Reserve(n), kBreaks.data(), n));
        return;
    }
    out.Put(kBreaks.data(), kBreaks.size());
    for (size_t i = kBreaks.size() - 2; i < static_cast<size_t>(depth); ++i) out.Put('\t');
}

// The line break and the tabs of depth (no break when depth is negative) before what follows them in
// the same reserved stretch: -1 when they fit in a stretch, else the break is written now and -1 too.
inline size_t BreakBytes(int& depth, Sink& out) {
    if (depth < 0) return 0;
    const size_t n = static_cast<size_t>(depth) + 2;
    if (n <= kBreaks.size()) return n;
    NewLine(out, depth);
    depth = -1;
    return 0;
}

// Writes a line break with the tabs of breakDepth (none when it is negative), then "<name attr="value"
// ..." of e, and "/>" after it when empty: in one reserved stretch of the block when the worst case of
// its references fits, else piece by piece.
void PutElementStart(const Element* e, bool empty, int breakDepth, Sink& out) {
    const size_t breakBytes = BreakBytes(breakDepth, out);
    size_t worst = breakBytes + 3 + e->name->len8;
    for (const Attr& a : e->attrs) {
        worst += 4 + a.name->len8 + kMaxReference * a.value.view().size();
        if (worst > Sink::kMaxReserve) break;
    }
    if (worst <= Sink::kMaxReserve) {
        char* o = out.Reserve(worst);
        o = Copy(o, kBreaks.data(), breakBytes);
        *o++ = '<';
        o = Copy(o, e->name->utf8(), e->name->len8);
        for (const Attr& a : e->attrs) {
            *o++ = ' ';
            o = Copy(o, a.name->utf8(), a.name->len8);
            *o++ = '=';
            *o++ = '"';
            o = CopyEscapedValue(o, a.value.view());
            *o++ = '"';
        }
        if (empty) {
            *o++ = '/';
            *o++ = '>';
        }
        out.Commit(o);
        return;
    }
    if (breakBytes != 0) out.Put(kBreaks.data(), breakBytes);
    out.Put('<');
    out.Put(e->name->view());
    for (const Attr& a : e->attrs) {
        out.Put(' ');
        out.Put(a.name->view());
        out.Put("=\"", 2);
        PutEscaped(a.value.view(), 1, out);
        out.Put('"');
    }
    if (empty) out.Put("/>", 2);
}

// Writes a line break with the tabs of breakDepth (none when it is negative), then "</name>".
void PutEndTag(const Name* name, int breakDepth, Sink& out) {
    const size_t breakBytes = BreakBytes(breakDepth, out);
    const size_t n = breakBytes + name->len8 + 3;
    if (n <= Sink::kMaxReserve) {
        char* o = out.Reserve(n);
        o = Copy(o, kBreaks.data(), breakBytes);
        *o++ = '<';
        *o++ = '/';
        o = Copy(o, name->utf8(), name->len8);
        *o++ = '>';
        out.Commit(o);
        return;
    }
    if (breakBytes != 0) out.Put(kBreaks.data(), breakBytes);
    out.Put("</", 2);
    out.Put(name->view());
    out.Put('>');
}

void PutCharNode(const CharNode* c, Sink& out) {
    switch (c->kind) {
        // Only text is escaped: references are not recognised inside CDATA sections, comments or
        // processing instructions, so their data goes out as it is.
        case Kind::Text: PutEscaped(c->data, 2, out); break;
        case Kind::CData:
            out.Put("<![CDATA[");
            out.Put(c->data);
            out.Put("]]>");
            break;
        case Kind::Comment:
            out.Put("<!--");
            out.Put(c->data);
            out.Put("-->");
            break;
        default:
            out.Put("<?");
            out.Put(c->target);
            if (!c->data.empty()) {
                out.Put(' ');
                out.Put(c->data);
            }
            out.Put("?>");
            break;
    }
}

// Writes the subtree of top (not a document), its first line at the current position. Elements of
// top's subtree deeper than maxDepth (top at baseDepth) make it stop and return false. A line break is
// written with what follows it.
bool WriteSubtree(Node* top, int baseDepth, int maxDepth, Sink& out) {
    Node* n = top;
    int depth = 0;
    int pendingBreak = -1;             // the depth of the line break to write before the next output
    const Node* inlineTop = nullptr;  // the outermost open element written on one line
    for (;;) {
        bool descend = false;
        if (n->kind == Kind::Element) {
            if (baseDepth + depth > maxDepth) return false;
            auto* e = static_cast<Element*>(n);
            PutElementStart(e, e->first == nullptr, pendingBreak, out);
            pendingBreak = -1;
            if (e->first != nullptr) {
                out.Put('>');
                if (inlineTop == nullptr && e->charChildren != 0) inlineTop = e;
                descend = true;
            }
        } else {
            if (pendingBreak >= 0) NewLine(out, pendingBreak);
            pendingBreak = -1;
            PutCharNode(static_cast<CharNode*>(n), out);
        }
        if (descend) {
            n = n->first;
            ++depth;
            if (inlineTop == nullptr) pendingBreak = depth;
            continue;
        }
        for (;;) {
            if (n == top) {
                if (pendingBreak >= 0) NewLine(out, pendingBreak);
                return true;
            }
            if (n->next != nullptr) {
                n = n->next;
                if (inlineTop == nullptr) pendingBreak = depth;
                break;
            }
            n = n->parent;
            --depth;
            PutEndTag(static_cast<Element*>(n)->name, inlineTop == nullptr ? depth : -1, out);
            if (inlineTop == n) inlineTop = nullptr;
        }
    }
}

bool WriteNode(Node* node, int maxDepth, Sink& out) {
    if (node->kind != Kind::Document) return WriteSubtree(node, 1, maxDepth, out);
    for (Node* c = node->first; c != nullptr; c = c->next) {
        // Each child of the document starts again at depth 1. What was put before a failure stays
        // in the sink.
        if (!WriteSubtree(c, 1, maxDepth, out)) return false;
        out.Put("\r\n", 2);
    }
    return true;
}

DWORD Win32FromErrno(int e) {
    switch (e) {
        case ENOENT: case ENOTDIR: return 3;                     // ERROR_PATH_NOT_FOUND
        case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return 5;  // ERROR_ACCESS_DENIED
        case EMFILE: case ENFILE: return 4;                      // ERROR_TOO_MANY_OPEN_FILES
        case ENOMEM: return 14;                                  // ERROR_OUTOFMEMORY
        case EIO: return 29;                                     // ERROR_WRITE_FAULT
        case EEXIST: return 80;                                  // ERROR_FILE_EXISTS
        case ENOSPC: case EDQUOT: return 112;                    // ERROR_DISK_FULL
        case ENAMETOOLONG: return 206;                           // ERROR_FILENAME_EXCED_RANGE
        case EFBIG: return 223;                                  // ERROR_FILE_TOO_LARGE
        default: return 0;
    }
}

// The description reads as the system's text and the path, e.g. "Permission denied: w/t.xml".
HRESULT SaveError(int e, const std::string& path) {
    DWORD code = Win32FromErrno(e);
    // An unmapped errno needs E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would report
    // success. ENOENT maps to 3 and gives 0x80070003.
    HRESULT hr = code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
    std::string text = std::string(std::strerror(e)) + ": " + path;
    return Fail(hr, Utf16FromUtf8(text));
}

}  // namespace

void AppendAttributeValue(std::string_view value, std::string& out) { PutEscaped(value, 1, out); }

// Appends to out. The limit of 1 << 30 levels is out of practical reach, so the result is not
// looked at.
void WriteXml(Node* node, std::string& out) {
    Sink sink(out);
    WriteNode(node, 1 << 30, sink);
}

// The document goes through the platform's atomic replacement: a temporary beside the target, renamed
// over it when complete and on the disk.
HRESULT SaveToFile(Document* doc, const std::string& path) {
    if (path.empty()) return Fail(E_INVALIDARG, u"The file name is empty.");
    // The callback can return only an errno, so a depth failure is passed out beside it.
    bool depthOk = true;
    const int error = vornplatform::ReplaceFile(path, "save", [doc, &depthOk](int fd) {
        try {
            Sink out(fd);
            depthOk = WriteNode(doc, kMaxElementDepth, out);
            if (!depthOk) return ECANCELED;
            // Without this the last block would go out in the destructor, after the return value
            // had been taken, and its error would be lost.
            out.Flush();
            return out.error();
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
    });
    // Checked first, because ECANCELED would otherwise be described by SaveError as a plain system
    // error.
    if (!depthOk) {
        return Fail(E_FAIL, u"The document nests elements deeper than 256 levels, which cannot be read back; "
                            u"it was not saved.");
    }
    return error == 0 ? S_OK : SaveError(error, path);
}

}  // namespace vorn::dom
