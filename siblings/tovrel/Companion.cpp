// The companion archive: its members are written to a private scratch folder and packed by the archive
// library; the component list is read back straight from the archive. A scratch folder goes as soon as
// the call is done, and one that cannot be removed is reported.
#include "Companion.h"

#include <Kestun.h>
#include <KestunMember.h>
#include <vorntemp.h>
#include <winapi.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ItemsXml.h"
#include "TovrelState.h"
#include "TovrelTexts.h"

namespace tovrel {

namespace {

const char kItemsMember[] = "Items.xml";
const char kActionsMember[] = "Actions.xml";
const char kScratchPurpose[] = "tovrel";
// Cap of the component list's member, read whole into memory (docs/platform.md, "The sibling stand-ins").
constexpr size_t kMaxItemsSize = size_t{64} << 20;

template <typename... Args>
void Report(const FixedText& text, Args... args) {
    CString message;
    message.Format(text, args...);
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
}

// A private scratch folder in the system's temporary folder, removed whole on destruction.
class ScratchFolder {
public:
    ScratchFolder() {
        if (vornplatform::MakeScratchFolder(kScratchPurpose, m_path) != 0) m_path.clear();
    }
    ~ScratchFolder() {
        if (m_path.empty()) return;
        // One retry: a passing failure must not leave the folder behind.
        int error = vornplatform::RemoveTree(m_path);
        if (error != 0) error = vornplatform::RemoveTree(m_path);
        if (error != 0) Report(kScratchNotRemoved, Utf8ToCp936(m_path).c_str(), std::strerror(error));
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(const char* name) const { return m_path + "/" + name; }
    // The folder as the archive library takes it.
    CString gbk() const { return CString(Utf8ToCp936(m_path)); }

private:
    std::string m_path;
};

// False, writing nothing, when text is beyond the process's file-size limit: a write past it would
// raise SIGXFSZ and end the process.
bool WriteText(const std::string& path, const std::string& text) {
    if (text.size() > vornplatform::FileSizeLimit()) return false;
    const int fd = vornplatform::sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const int error = vornplatform::WriteAll(fd, text.data(), text.size());
    const bool closed = vornplatform::sys::Close(fd) == 0;
    return closed && error == 0;
}

// True unless nothing at all is at path: an entry that cannot be examined counts as there.
bool SomethingAt(const CString& path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool WriteArchive(CString& archive, const char* edition, const CString& documentPath) {
    ScratchFolder scratch;
    if (!scratch.ok()) return false;
    State& s = TheState();
    if (!WriteText(scratch.file(kItemsMember), ItemsXml(s, edition, documentPath)) ||
        !WriteText(scratch.file(kActionsMember), ActionsXml(s.actions))) {
        return false;
    }
    CString folder = scratch.gbk();
    return CVornAzZip::VornAzZip(folder, archive);
}

}  // namespace

Written WriteCompanion(const CString& documentPath, const char* edition) {
    CString archive = ArchivePath(documentPath);
    if (archive.IsEmpty()) return Written::NoArchive;
    // An archive the last Initial could not read may be the only copy of the calculation items: it is
    // never replaced by what this component holds instead.
    const CString& unreadable = TheState().unreadableArchive;
    if (!unreadable.IsEmpty() && SameArchive(archive, unreadable)) {
        Report(kArchiveUnreadable, static_cast<const char*>(archive));
        return Written::Failed;
    }
    if (!WriteArchive(archive, edition, documentPath)) {
        Report(kCompanionNotSaved, static_cast<const char*>(archive));
        return Written::Failed;
    }
    TheState().actions.clear();
    return Written::Yes;
}

CString ArchivePath(const CString& documentPath) {
    const int pos = documentPath.Find(".xml");
    if (pos <= 0) return CString();
    return documentPath.Left(pos) + ".alqy";
}

bool SameArchive(const CString& a, const CString& b) {
    if (a == b) return true;
#ifdef _WIN32
    return false;
#else
    struct stat sa, sb;
    return ::stat(NativePath(a).c_str(), &sa) == 0 && ::stat(NativePath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

CompanionRead ReadCompanion(const CString& documentPath, std::vector<CString>& components, CString& archive) {
    archive = ArchivePath(documentPath);
    if (archive.IsEmpty()) return CompanionRead::None;
    std::string items;
    switch (kestun::ReadArchiveMember(archive, kItemsMember, kMaxItemsSize, items)) {
        case kestun::MemberRead::Read:
            if (ParseComponents(items, components)) return CompanionRead::Read;
            break;
        case kestun::MemberRead::TooLarge:
            Report(kComponentListTooLarge, static_cast<const char*>(archive),
                   static_cast<unsigned long long>(kMaxItemsSize >> 20));
            return CompanionRead::Unreadable;
        case kestun::MemberRead::Missing:
            break;
    }
    return SomethingAt(archive) ? CompanionRead::Unreadable : CompanionRead::None;
}

}  // namespace tovrel
