/*
 * Wraps the library's static project state for callers that work in UTF-8. OpenProject loads a
 * file, and TakeSnapshot then copies what the library holds into plain structures, cutting its
 * flat string lists into records. EnsureComponents settles the component list before a save, and
 * ProgramVersion reads a version from the ini directory that SetIniDir chooses. Text from the
 * library is CP936 and is converted on the way in and out, but the project path parameters are
 * already CP936.
 */
#include "ProjectSession.h"

#include <TovrelControl.h>
#include <VornCalSData.h>
#include <VornProjData.h>
#include <vorntemp.h>
#include <winapi.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Commands.h"
#include "Utf8.h"

namespace vornproj {

// TakeSnapshot uses the size of this table as the length of one floor record, so adding or
// removing an entry changes how the library's flat list is cut.
const FloorField kFloorFields[kFloorFieldCount] = {
    {"id", "id", "ID", false, false},
    {"name", "name", "Name", false, false},
    {"height", "height", "Height", true, false},
    {"kind", "kind", "Kind", false, false},
    {"count", "count", "Storeys", false, true},
    {"level", "level", "Level", true, false},
    {"concrete", "concrete", "Concrete", false, false},
    {"mortar", "mortar", "Mortar", false, false},
    {"file", "drawingFile", "Drawing file", false, false},
    {"remark", "remark", "Remark", false, false},
    {"mark", "changeMark", "Mark", false, true},
};

// The names are lookup keys as well as labels: TakeSnapshot converts each from UTF-8 to CP936 and
// asks the library for exactly that text.
const NamedSetting kNamedSettings[kNamedSettingCount] = {
    {"当前清单编号", "current bill-of-quantities code"},
    {"清单库文件", "bill-of-quantities library file"},
    {"清单计算规则", "bill-of-quantities calculation rules"},
    {"当前定额编号", "current quota code"},
    {"定额库文件", "quota library file"},
    {"定额计算规则", "quota calculation rules"},
    {"用户模板文件", "user template file"},
    {"当前楼层", "current floor"},
    {"当前楼层层高", "storey height of the current floor"},
    {"当前楼层标", "level mark of the current floor"},
};

namespace {

// The component kinds of a building takeoff: what this host offers the calculation-item component.
const char* const kHostComponents[] = {"基础", "柱", "梁", "板", "墙", "门窗", "楼梯"};

std::vector<std::string> ToUtf8(const CStringArray& a) {
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(a.GetSize()));
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(FromCp936(a[i].str()));
    return v;
}

}  // namespace

int OpenProject(const std::string& cp936Path, bool refuseWithoutHistory) {
    return CFVornEngData::OpenVornFile(CString(cp936Path.c_str()), refuseWithoutHistory);
}

// The library holds these values statically, not per project object, so they can outlast one
// project unless they are reset.
void ForgetKeptValues() {
    CFVornEngData::SetEngName(CString());
    CFVornFloorData::SetOutLevel(-450.0);
    CFVornFloorData::SetNatualLevel(-600.0);
}

ProjectSnapshot TakeSnapshot() {
    ProjectSnapshot s;
    s.name = FromCp936(CFVornEngData::GetEngName().str());
    s.outLevel = CFVornFloorData::GetOutLevel();
    s.naturalLevel = CFVornFloorData::GetNatualLevel();

    CStringArray floors;
    CFVornEngData::GetFloorData(floors);
    std::vector<std::string> f = ToUtf8(floors);
    // Only whole records are taken: with 11 fields, 25 strings give floors at 0 and 11, and the
    // last 3 strings are dropped. Adding to k, rather than subtracting from the size, keeps an
    // empty list from wrapping around.
    for (size_t k = 0; k + kFloorFieldCount <= f.size(); k += kFloorFieldCount) {
        Floor floor;
        for (int i = 0; i < kFloorFieldCount; ++i) floor[static_cast<size_t>(i)] = f[k + static_cast<size_t>(i)];
        s.floors.push_back(floor);
    }

    CStringArray settings;
    CFVornEngData::GetSettingData(settings);
    std::vector<std::string> p = ToUtf8(settings);
    for (size_t k = 0; k + 1 < p.size(); k += 2) s.settings.emplace_back(p[k], p[k + 1]);

    for (const NamedSetting& named : kNamedSettings) {
        CString value = CFVornEngData::GetProjData(CString(ToCp936(named.name).c_str()));
        s.namedSettings.emplace_back(named.name, FromCp936(value.str()));
    }

    CStringArray para;
    CFVornEngData::GetParaData(para);
    std::vector<std::string> t = ToUtf8(para);
    // Triples of group, then two strings for the record. A group starts whenever the name differs
    // from the previous one, so A, A, B gives two groups, but A, B, A gives three.
    for (size_t k = 0; k + 2 < t.size(); k += 3) {
        if (s.paraGroups.empty() || s.paraGroups.back().name != t[k]) s.paraGroups.push_back({t[k], {}});
        s.paraGroups.back().records.emplace_back(t[k + 1], t[k + 2]);
    }
    return s;
}

// Success is 1 and the refusals are non-zero too, so a result must be compared with 1, not tested
// for truth.
const char* OpenResultMeaning(int result) {
    switch (result) {
        case 1: return "opened";
        case 0: return "not opened";
        case 2: return "refused: last worked on by a later program version";
        case 3: return "refused: last worked on under a later CAD platform";
        default: return "unknown result";
    }
}

bool EnsureComponents(const std::string& cp936Path) {
    const CString unreadable = tovrel::UnreadableArchive();
    // Checked before the list is looked at, since this is the one case where the function returns
    // false and the save must not go ahead.
    if (!unreadable.IsEmpty()) {
        PrintError(FromCp936(unreadable.str()) +
                   ": the companion archive is there but its calculation items could not be read; nothing saved, "
                   "so that it is not replaced");
        return false;
    }
    CStringArray list;
    CInterItem::GetComponent(0, list);
    if (list.GetSize() > 0) return true;
    // The fixed set only where there is no archive: one that was read and lists no components is the
    // component's own answer, which the save then reports.
    const int dot = CString(cp936Path.c_str()).Find(".xml");
    // For "D:\house.xml" dot is 8 and the archive looked for is "D:\house.alqy". A path without
    // ".xml" yields no archive name and goes straight to the fixed set.
    if (dot > 0) {
        const CString archive = CString(cp936Path.c_str()).Left(dot) + ".alqy";
        if (GetFileAttributesA(archive) != INVALID_FILE_ATTRIBUTES) return true;
    }
    std::vector<CString> names;
    for (const char* name : kHostComponents) names.emplace_back(ToCp936(name).c_str());
    tovrel::SetComponents(names);
    return true;
}

std::string IniDir() { return FromCp936(ComPar.GetSysPath().str()); }

void SetIniDir(const std::string& utf8Dir) { ComPar.SetSysPath(CString(ToCp936(utf8Dir).c_str())); }

std::string ProgramVersion(bool* found, std::string* failure) {
    const std::string ini = ComPar.GetSysPath().str() + "\\vorninfo.ini";
    // Read through the platform's calls first: a file that is there and cannot be read is told from a
    // missing one, as the library tells them.
    int error = vornplatform::ProbeRead(NativePath(ini.c_str()));
    // Any other error, such as a denied permission, still counts as a file that is there.
    const bool there = error != ENOENT && error != ENOTDIR;
    if (found != nullptr) *found = there;
    if (failure != nullptr) failure->clear();
    char buffer[200] = {};
    // A missing file also goes through the profile call, which then supplies its default, so the
    // result is "error" with found false and failure empty.
    if (error == 0 || !there) {
        // Cleared first so that a code left by an earlier call is not taken for a failure of this
        // read.
        SetLastError(ERROR_SUCCESS);
        GetPrivateProfileStringA("plenkcal", "UpVersion", "error", buffer, sizeof buffer, ini.c_str());
        const DWORD profile = GetLastError();
        // The probe can succeed and the profile read still fail; mapping its codes to errno values
        // lets the check below report both kinds alike.
        if (there && profile == ERROR_ACCESS_DENIED) error = EACCES;
        if (there && profile == ERROR_READ_FAULT) error = EIO;
    }
    if (there && error != 0) {
        if (failure != nullptr) *failure = std::strerror(error);
        return kUnknownProgramVersion;
    }
    return FromCp936(buffer);
}

}  // namespace vornproj
