// The process's calculation-item state and the test controls over it.
#include "TovrelState.h"

#include <utility>

namespace tovrel {

namespace {

// A host that never reads the log (a long benchmark, the command line) must not grow it without end:
// past this many calls the older half is dropped.
constexpr size_t kMaxLoggedCalls = 10000;

void Append(std::vector<Call>& log, const Call& call) {
    if (log.size() >= kMaxLoggedCalls) log.erase(log.begin(), log.begin() + kMaxLoggedCalls / 2);
    log.push_back(call);
}

}  // namespace

State& TheState() {
    static State* state = new State;  // lives for the whole process, past every static destructor
    return *state;
}

void Record(const char* op, std::vector<CString> args) {
    Call call{op, std::move(args)};
    State& s = TheState();
    Append(s.actions, call);
    Append(s.calls, call);
}

void SetComponents(const std::vector<CString>& names) { TheState().components = names; }

void SetSaveFlag(bool unsaved) { TheState().unsaved = unsaved; }

std::vector<Call> TakeCalls() {
    std::vector<Call> taken;
    taken.swap(TheState().calls);
    return taken;
}

const std::vector<Call>& PeekCalls() { return TheState().calls; }

void ClearCalls() { TheState().calls.clear(); }

std::vector<CString> NamedSettings() { return TheState().namedSettings; }

std::vector<CString> Floors() { return TheState().floors; }

CString InitialPath() { return TheState().initialPath; }

CString UnreadableArchive() { return TheState().unreadableArchive; }

void Reset() { TheState() = State(); }

}  // namespace tovrel
