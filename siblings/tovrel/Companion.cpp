// The companion archive: its members are made in memory and packed by the archive library; the component
// list is read back straight from the archive.
#include "Companion.h"

#include <Kestun.h>
#include <KestunMember.h>
#include <vorntemp.h>
#include <winapi.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "ItemsXml.h"
#include "TovrelState.h"
#include "TovrelTexts.h"

namespace tovrel {

namespace {

const char kItemsMember[] = "Items.xml";
const char kActionsMember[] = "Actions.xml";
// The purpose of the scratch folders the members were once staged in.
const char kScratchPurpose[] = "tovrel";
// Cap of the component list's member, read whole into memory (docs/platform.md, "The sibling stand-ins").
constexpr size_t kMaxItemsSize = size_t{64} << 20;

template <typename... Args>
void Report(const FixedText& text, Args... args) {
    CString message;
    message.Format(text, args...);
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
}

// True unless nothing at all is at path: an entry that cannot be examined counts as there.
bool SomethingAt(const CString& path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The members are made in memory and packed straight from there: nothing is written but the archive.
bool WriteArchive(const CString& archive, const char* edition, const CString& documentPath) {
    // A scratch folder of the members that a crash left behind (they were staged in one before) goes
    // with the next archive write, as it went then.
    vornplatform::SweepAbandonedScratch(kScratchPurpose);
    State& s = TheState();
    std::vector<kestun::ArchiveMember> members;
    members.push_back({kItemsMember, ItemsXml(s, edition, documentPath)});
    members.push_back({kActionsMember, ActionsXml(s.actions)});
    return kestun::PackMembers(archive, members);
}

#ifndef _WIN32
// The component list of the archive last read whole, and what tells that file's version from any
// other: the same file (device and inode), size, and times of the last change of its data and of the
// file. An archive replaced (a new file) or written again since is read again.
struct KnownArchive {
    std::string path;
    struct stat identity;
    std::vector<CString> components;
};
std::optional<KnownArchive> g_known;

bool Identify(const std::string& path, struct stat& identity) { return ::stat(path.c_str(), &identity) == 0; }

bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
#endif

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
#ifndef _WIN32
    // An archive read whole before and not changed since gives the same list without being unpacked
    // again. Its version is taken before it is read: a change during the read is seen at the next open.
    const std::string native = NativePath(archive);
    struct stat identity;
    const bool identified = Identify(native, identity);
    if (identified && g_known && g_known->path == native && SameVersion(g_known->identity, identity)) {
        components = g_known->components;
        return CompanionRead::Read;
    }
    g_known.reset();
#endif
    std::string items;
    switch (kestun::ReadArchiveMember(archive, kItemsMember, kMaxItemsSize, items)) {
        case kestun::MemberRead::Read:
            if (ParseComponents(items, components)) {
#ifndef _WIN32
                if (identified) g_known = KnownArchive{native, identity, components};
#endif
                return CompanionRead::Read;
            }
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
