// _com_error, the raising helpers and the per-thread error description objects leave behind.
#include <comdef.h>

#include <cstdio>
#include <string>

namespace {

// The description the last failing platform object left on this thread, taken by the next
// _com_issue_errorex.
struct PendingDescription {
    // Kept apart from the text, so an empty description still counts as one that was left.
    bool set = false;
    std::u16string text;
};
// One slot per thread, so no lock is needed and an error raised on one thread can't pick up
// another thread's description.
thread_local PendingDescription t_pending;

struct KnownMessage {
    // Held unsigned, like the literals in the table; ErrorMessage casts the signed HRESULT to
    // match.
    uint32_t hr;
    const char* text;
};

// The system's texts for the codes the platform reports.
const KnownMessage kMessages[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x00000001u, "Incorrect function."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80020005u, "Type mismatch."},
    {0x80020008u, "Bad variable type."},
    {0x8002000Au, "Out of present range."},
    {0x80040154u, "Class not registered"},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80070002u, "The system cannot find the file specified."},
    {0x80070003u, "The system cannot find the path specified."},
    {0x80070004u, "The system cannot open the file."},
    {0x80070005u, "Access is denied."},
    {0x80070008u, "Not enough storage is available to process this command."},
    {0x8007000Eu, "Not enough storage is available to complete this operation."},
    {0x8007001Du, "The system cannot write to the specified device."},
    {0x8007001Eu, "The system cannot read from the specified device."},
    {0x80070050u, "The file exists."},
    {0x80070057u, "The parameter is incorrect."},
    {0x80070070u, "There is not enough space on the disk."},
    {0x8007007Au, "The data area passed to a system call is too small."},
    {0x8007007Bu, "The filename, directory name, or volume label syntax is incorrect."},
    {0x80070091u, "The directory is not empty."},
    {0x800700B7u, "Cannot create a file when that file already exists."},
    {0x800700CEu, "The filename or extension is too long."},
    {0x800700DFu, "The file size exceeds the limit allowed and cannot be saved."},
    {0x80070459u, "No mapping for the Unicode character exists in the target multi-byte code page."},
};

}  // namespace

// m_message starts empty here and is filled by the first call of ErrorMessage.
_com_error::_com_error(HRESULT hr, const _bstr_t& description) : m_hr(hr), m_description(description) {}

_com_error::_com_error(const _com_error& that)
    : m_hr(that.m_hr), m_description(that.m_description), m_message(that.m_message) {}

_com_error::~_com_error() = default;

_com_error& _com_error::operator=(const _com_error& that) {
    m_hr = that.m_hr;
    m_description = that.m_description;
    m_message = that.m_message;
    return *this;
}

HRESULT _com_error::Error() const { return m_hr; }

_bstr_t _com_error::Description() const { return m_description; }

// Builds the text on first use and keeps it in m_message, so the returned pointer stays good only
// until this error is assigned to or destroyed. 0x80004005 gives "Unspecified error"; a code
// missing from kMessages, say 0x80001234, gives "Unknown error 0x80001234".
const TCHAR* _com_error::ErrorMessage() const {
    if (m_message.empty()) {
        uint32_t bits = static_cast<uint32_t>(m_hr);
        for (const KnownMessage& m : kMessages) {
            if (m.hr == bits) {
                m_message = m.text;
                break;
            }
        }
        if (m_message.empty()) {
            // The longest text is 16 characters, 8 hex digits and the terminator, 25 in all.
            char buf[40];
            std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(bits));
            m_message = buf;
        }
    }
    return m_message.c_str();
}

// Leaves t_pending alone; only _com_issue_errorex puts the pending description into the error.
void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// Raises hr with the description waiting on this thread, or without one if none was left. The
// object and interface arguments play no part.
void _com_issue_errorex(HRESULT hr, IUnknown* /*punk*/, REFIID /*riid*/) {
    if (!t_pending.set) throw _com_error(hr);
    std::u16string text;
    // Text and flag are both emptied before the throw, so a description is used once and can't
    // turn up in a later, unrelated error.
    text.swap(t_pending.text);
    t_pending.set = false;
    throw _com_error(hr, _bstr_t(text.c_str()));
}

// A null description clears what an earlier call left.
void SetErrorDescription(const WCHAR* description) {
    if (description == nullptr) {
        t_pending.set = false;
        t_pending.text.clear();
        return;
    }
    // A newer description replaces one not yet taken; they don't queue.
    t_pending.set = true;
    t_pending.text = description;
}
