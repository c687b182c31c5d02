// The temporary save: a stripped copy of the project (no name, no version history, no "Actions.xml" in its
// archive) written to a path of the host's choice, then the project saved again to its own file.
#include <afx.h>
#include <msxml.h>
#include <vorntemp.h>
#include <winapi.h>

#include <cstring>
#include <string>

#include "../extern/Kestun.h"
#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../xmldoc/DocLayout.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "ComScope.h"
#include "FileOpsTexts.h"
#include "SaveSections.h"
#include "TempArchive.h"

namespace {

constexpr const char* kActionsMember = "Actions.xml";
constexpr const char* kReworkPurpose = "rework";

// True when folder holds any file or folder.
bool HoldsAnything(const CString& folder) {
    CFileFind finder;
    BOOL more = finder.FindFile(folder + "\\*.*");
    bool found = false;
    while (more && !found) {
        more = finder.FindNextFile();
        found = !finder.IsDots();
    }
    finder.Close();
    return found;
}

// Gives the project its name back through the name setter, on every way out of the temporary save unless
// Restore has already done so.
class NameRestorer {
public:
    NameRestorer(CEngProject& project, const CString& name) : m_project(project), m_name(name) {}
    ~NameRestorer() {
        if (!m_restored) m_project.SetEngName(m_name);
    }
    NameRestorer(const NameRestorer&) = delete;
    NameRestorer& operator=(const NameRestorer&) = delete;

    void Restore() {
        m_restored = true;
        m_project.SetEngName(m_name);
    }

private:
    CEngProject& m_project;
    CString m_name;
    bool m_restored = false;
};

}  // namespace

void ReworkTempArchive(CString tmp) {
    CString base;
    if (!GetProjectBase(tmp, base) || base.IsEmpty()) return;
    CString archive = base + ".alqy";

    // A folder of its own: nothing at the base name, nor anything left from an earlier save, is touched.
    std::string scratch;
    if (vornplatform::MakeScratchFolder(kReworkPurpose, scratch) != 0) return;
    CString folder(Utf8ToCp936(scratch));

    // Members the unpacking refuses (unsafe names, sizes) stay out and the others are stripped and packed
    // again. An unpacking that left nothing (no archive, an unreadable one, one refused whole, a write
    // that failed) leaves the archive as it is, and so does a member that is there but cannot be deleted.
    const bool unpacked = CVornAzZip::VornAzUnZip(archive, folder);
    if (unpacked || HoldsAnything(folder)) {
        const bool stripped =
            DeleteFileA(folder + "\\" + kActionsMember) || GetLastError() == ERROR_FILE_NOT_FOUND;
        if (stripped) CVornAzZip::VornAzZip(folder, archive);
    }

    // One retry: a passing failure must not leave the folder behind.
    int error = vornplatform::RemoveTree(scratch);
    if (error != 0) error = vornplatform::RemoveTree(scratch);
    if (error != 0) {
        CString message;
        message.Format(kScratchNotRemovedMessage, static_cast<const char*>(folder), std::strerror(error));
        AfxMessageBox(message, MB_OK);
    }
}

void CEngProject::SaveAsTempFile(CString tmp) {
    // The copy, its archive and the project's own document and archive: each folder is flushed once, at
    // the end.
    vornplatform::FolderFlushGroup flushes;
    const CString ownPath = m_strFilePath;
    NameRestorer restorer(*this, GetEngName());
    // Until the final save of the project's own file has succeeded, every way out (no parser, a failing
    // DOM call or file write, a failing final save) gives the project its own path back: a later plain
    // save must never write to the copy and report success.
    struct PathRestorer {
        CString& path;
        const CString own;
        bool done = false;
        ~PathRestorer() {
            if (!done) path = own;
        }
    } pathRestorer{m_strFilePath, ownPath};
    SetEngName(CString());

    if (m_bSaveRefused) return;
    if (m_strProjType != m_strEdition) return;
    // The modified flag is set by the renaming, so the component is not asked for unsaved changes.

    {
        ComScope com;

        if (!tmp.IsEmpty()) m_strFilePath = tmp;

        {
            IXMLDOMDocumentPtr doc = CreateDomDocument();
            if (doc == nullptr) {
                AfxMessageBox(kNoParserMessage, MB_OK);
                return;
            }

            IXMLDOMElementPtr root = WriteRootElement(doc, m_strProjType, m_strProjName);
            WriteOwnerSection(doc, root, kSettingsSection, m_ProjSettings);
            WriteOwnerSection(doc, root, kSettingDataSection, m_ProjSettingData);
            WriteOwnerSection(doc, root, kParaSection, m_ParaTable);
            WriteOwnerSection(doc, root, kFloorSection, m_FloorTable);
            WriteEmptySection(doc, root, kDetailSection);

            doc->save(_variant_t(static_cast<const char*>(m_strFilePath)));
        }
        com.Uninitialize();
    }

    CInterItem::SaveAll(m_strFilePath);
    m_bModified = false;

    ReworkTempArchive(tmp);

    restorer.Restore();
    pathRestorer.done = SaveFile(ownPath);
}
