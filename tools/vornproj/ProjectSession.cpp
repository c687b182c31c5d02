#include "ProjectSession.h"

#include <TovrelControl.h>
#include <VornCalSData.h>
#include <VornProjData.h>
#include <winapi.h>

#include <filesystem>

#include "Utf8.h"

namespace vornproj {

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
    for (size_t k = 0; k + 2 < t.size(); k += 3) {
        if (s.paraGroups.empty() || s.paraGroups.back().name != t[k]) s.paraGroups.push_back({t[k], {}});
        s.paraGroups.back().records.emplace_back(t[k + 1], t[k + 2]);
    }
    return s;
}

const char* OpenResultMeaning(int result) {
    switch (result) {
        case 1: return "opened";
        case 0: return "not opened";
        case 2: return "refused: last worked on by a later program version";
        case 3: return "refused: last worked on under a later CAD platform";
        default: return "unknown result";
    }
}

void EnsureComponents() {
    CStringArray list;
    CInterItem::GetComponent(0, list);
    if (list.GetSize() > 0) return;
    std::vector<CString> names;
    for (const char* name : kHostComponents) names.emplace_back(ToCp936(name).c_str());
    tovrel::SetComponents(names);
}

std::string IniDir() { return FromCp936(ComPar.GetSysPath().str()); }

void SetIniDir(const std::string& utf8Dir) { ComPar.SetSysPath(CString(ToCp936(utf8Dir).c_str())); }

std::string ProgramVersion(bool* found) {
    std::string ini = ComPar.GetSysPath().str() + "\\vorninfo.ini";
    if (found != nullptr) *found = std::filesystem::is_regular_file(NativePath(ini.c_str()));
    char buffer[200] = {};
    GetPrivateProfileStringA("plenkcal", "UpVersion", "error", buffer, sizeof buffer, ini.c_str());
    return FromCp936(buffer);
}

}  // namespace vornproj
