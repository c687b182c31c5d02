// A save of a test's target by another process, for the sweep's cases across processes and pid namespaces.
//   save_helper hold TARGET   replaces TARGET, holding the save between its temporary's creation and its
//                             rename: prints "ready" once the content is written, renames after a line on
//                             standard input
//   save_helper save TARGET   replaces TARGET at once (the save sweeps the target's abandoned temporaries)
//   save_helper scratch PURPOSE
//                             makes a scratch folder of PURPOSE, prints its path, removes it after a line
//                             on standard input
// Exit status: the replacement's errno, 0 on success; 2 on wrong use.
#include <vorntemp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "scratch") == 0) {
        std::string path;
        if (const int e = vornplatform::MakeScratchFolder(argv[2], path)) return e;
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return EPIPE;
        return vornplatform::RemoveTree(path);
    }
    if (argc != 3 || (std::strcmp(argv[1], "hold") != 0 && std::strcmp(argv[1], "save") != 0)) {
        std::fprintf(stderr, "usage: save_helper hold|save TARGET | scratch PURPOSE\n");
        return 2;
    }
    const bool hold = std::strcmp(argv[1], "hold") == 0;
    const std::string content = hold ? "held by the helper" : "saved by the helper";
    return vornplatform::ReplaceFile(argv[2], "save", [&](int fd) {
        const int e = vornplatform::WriteAll(fd, content.data(), content.size());
        if (e != 0 || !hold) return e;
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        return std::fgets(line, sizeof line, stdin) != nullptr ? 0 : EPIPE;
    });
}
