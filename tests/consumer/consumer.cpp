// A host of the installed library: takes the library's messages, opens a project document, prints what
// the exports answer and, given OUT, saves the project there.
// Usage: consumer FILE [OUT]
#include <VornCalSData.h>
#include <VornProjData.h>
#include <vornmessages.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: consumer FILE [OUT]\n");
        return 2;
    }
    // The messages go to standard output, one line each, instead of standard error.
    SetMessageHandler([](const char* text, const char*, UINT, MessageKind) {
        std::printf("message %s\n", text);
        return IDOK;
    });
    // The folder of vorninfo.ini: beside the program when one lies there, else the installation's own.
    std::printf("ini %s\n", static_cast<const char*>(ComPar.GetSysPath()));
    int result = CFVornEngData::OpenVornFile(CString(argv[1]), false);
    CStringArray floors;
    CFVornEngData::GetFloorData(floors);
    CStringArray names;
    CFVornFloorData::GetAllFloor(names);
    std::printf("open %d\nfloors %d\n", result, floors.GetSize() / 11);
    for (int i = 0; i < names.GetSize(); ++i) std::printf("floor %s\n", static_cast<const char*>(names[i]));
    std::printf("outdoor %g\nnatural %g\n", CFVornFloorData::GetOutLevel(), CFVornFloorData::GetNatualLevel());
    if (argc == 3) {
        CFVornEngData::SetEngName(CFVornEngData::GetEngName());  // a change, so that the save writes
        std::printf("save %d\n", CFVornEngData::SaveVornFile(CString(argv[2])) ? 1 : 0);
    }
    return result == 1 ? 0 : 1;
}
