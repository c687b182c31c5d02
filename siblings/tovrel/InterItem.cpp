// The calls the project-data library makes: each is logged, then does its small part of the work.
#include <Tovrel.h>

#include <string>
#include <vector>

#include "Companion.h"
#include "TovrelState.h"

namespace {

// An array handed over lives only for the call: its entries are copied.
std::vector<CString> Copy(const CStringArray* values) {
    std::vector<CString> copy;
    if (values == nullptr) return copy;
    copy.reserve(static_cast<size_t>(values->GetSize()));
    for (int i = 0; i < values->GetSize(); ++i) copy.push_back(values->GetAt(i));
    return copy;
}

}  // namespace

int CInterItem::Initial(CString path) {
    tovrel::Record("Initial", {path});
    tovrel::State& s = tovrel::TheState();
    s.initialPath = path;
    CString archive;
    const tovrel::CompanionRead read = tovrel::ReadCompanion(path, s.components, archive);
    s.unreadableArchive = read == tovrel::CompanionRead::Unreadable ? archive : CString();
    return read == tovrel::CompanionRead::Read ? 1 : 0;
}

void CInterItem::GetComponent(int selector, CStringArray& out) {
    tovrel::Record("GetComponent", {CString(std::to_string(selector))});
    // Selector 0 is the component list; no other list is kept.
    if (selector != 0) return;
    for (const CString& name : tovrel::TheState().components) out.Add(name);
}

void CInterItem::SaveAll(CString path) {
    tovrel::Record("SaveAll", {path});
    // A failed write, or an archive that is there but could not be read (never replaced), leaves the
    // component's data unsaved, so the next save of the document tries again.
    tovrel::TheState().unsaved = tovrel::WriteCompanion(path, "own") == tovrel::Written::Failed;
}

void CSave_flag::Set_ProjData(CStringArray* values) {
    std::vector<CString> copy = Copy(values);
    tovrel::Record("Set_ProjData", copy);
    tovrel::TheState().namedSettings = std::move(copy);
}

void CSave_flag::Set_FloorData(CStringArray* floors) {
    std::vector<CString> copy = Copy(floors);
    tovrel::Record("Set_FloorData", copy);
    tovrel::TheState().floors = std::move(copy);
}

bool CSave_flag::Get_save_flag() {
    tovrel::Record("Get_save_flag", {});
    return tovrel::TheState().unsaved;
}

void CSave_flag::x_Writexml(CString path) {
    tovrel::Record("x_Writexml", {path});
    tovrel::WriteCompanion(path, "other");
}
