// A host of the installed library: opens a project document and prints what the exports answer.
// Usage: consumer FILE
#include <VornProjData.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    int result = CFVornEngData::OpenVornFile(CString(argv[1]), false);
    CStringArray floors;
    CFVornEngData::GetFloorData(floors);
    CStringArray names;
    CFVornFloorData::GetAllFloor(names);
    std::printf("open %d\nfloors %d\n", result, floors.GetSize() / 11);
    for (int i = 0; i < names.GetSize(); ++i) std::printf("floor %s\n", static_cast<const char*>(names[i]));
    std::printf("outdoor %g\nnatural %g\n", CFVornFloorData::GetOutLevel(), CFVornFloorData::GetNatualLevel());
    return result == 1 ? 0 : 1;
}
