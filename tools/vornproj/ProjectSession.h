// The project as the command line sees it through the exported API of VornProjData: the open, a
// snapshot of everything the exports answer, and the host's side of the calculation-item component
// and of "vorninfo.ini".
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace vornproj {

// The eleven strings of a floor, in the library's string-array order.
constexpr int kFloorFieldCount = 11;

// The most floors import and set-floors hand to the library. Real buildings have a few hundred at most;
// the library sorts the floor table by selection, in time growing with the square of the count, and a
// thousand floors take a fraction of a second.
constexpr int kMaxFloors = 1000;

struct FloorField {
    const char* csvName;  // the header the CSV of set-floors suggests
    const char* jsonKey;
    const char* title;    // the column of the info table
    bool number;          // a decimal number ("%g" in the library)
    bool integer;         // a whole number ("%d" in the library)
};
extern const FloorField kFloorFields[kFloorFieldCount];

// The ten named values of the project setting data, in the order the library hands them to the
// calculation-item component.
struct NamedSetting {
    const char* name;  // UTF-8
    const char* meaning;
};
constexpr int kNamedSettingCount = 10;
extern const NamedSetting kNamedSettings[kNamedSettingCount];

using Floor = std::array<std::string, kFloorFieldCount>;
using NameValue = std::pair<std::string, std::string>;

struct ParaGroupView {
    std::string name;
    std::vector<NameValue> records;  // record name, value text
};

// Everything the exports answer about the open project, as UTF-8.
struct ProjectSnapshot {
    std::string name;
    double outLevel = 0;
    double naturalLevel = 0;
    std::vector<Floor> floors;
    std::vector<NameValue> settings;       // the project settings list, whole
    std::vector<NameValue> namedSettings;  // the ten named values of the project setting data
    std::vector<ParaGroupView> paraGroups;  // consecutive records of one group gathered
};

// The exported OpenVornFile. REQUIRES: cp936Path is code page 936 text.
int OpenProject(const std::string& cp936Path, bool refuseWithoutHistory);
ProjectSnapshot TakeSnapshot();

// What an open's result means, in a few words.
const char* OpenResultMeaning(int result);

// A host always has its components; this one lists a fixed set when the calculation-item component
// read none from the companion archive, so a save has something to write.
void EnsureComponents();

// The folder that holds "vorninfo.ini" (UTF-8), as the shared-data library holds it.
std::string IniDir();
void SetIniDir(const std::string& utf8Dir);
// The program version the open compares documents with: "UpVersion" of section "plenkcal", "error"
// when the file, the section or the key is missing. found tells whether the file exists.
std::string ProgramVersion(bool* found);
// The text ProgramVersion gives when the version is unknown, as the library reads it then.
constexpr const char* kUnknownProgramVersion = "error";
// The CAD platform the library runs under.
constexpr const char* kOwnCadPlatform = "CAD2002";

}  // namespace vornproj
