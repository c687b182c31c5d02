/*
 * Starts vornproj as a child process with both output streams sent to files in a temporary
 * directory, waits for it to end and reads the files back into the result. With files in place of
 * pipes the child can't block on a pipe that nobody is reading.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"

extern char** environ;

namespace vorntest {

ProgramResult RunVornproj(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    const std::string program = std::string(VORN_BINARY_DIR) + "/tools/vornproj/vornproj";
    TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var(*e);
        std::string name = var.substr(0, var.find('='));
        // Names set by env are skipped here and appended below, so the child sees one value for
        // each.
        if (name != "VORNPROJ_INI_DIR" && env.count(name) == 0) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    // The pointers refer into vars and all, so neither may change from here to the spawn.
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    ProgramResult r;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by signal 11 gives 139; if the spawn fails, status keeps its -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

std::string ExamplePath(const std::string& name) {
    return (std::filesystem::path(VORN_FIXTURE_DIR) / ".." / ".." / "examples" / name).lexically_normal().string();
}

}  // namespace vorntest
