// The temporary save: a stripped copy of the project (no name, no version history, no "Actions.xml" in its
// archive) written to a path of the host's choice, then the project saved again to its own file.
#include <afx.h>
#include <msxml.h>
#include <winapi.h>

#include "../extern/Kestun.h"
#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../xmldoc/DocLayout.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "ComScope.h"
#include "SaveSections.h"
#include "TempArchive.h"
#include "WorkFolder.h"

namespace {

constexpr const char* kActionsMember = "Actions.xml";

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
    CString folder = base;

    // Creating the folder here proves it new: everything in it afterwards was unpacked by this save.
    if (!CreateDirectoryA(folder, nullptr)) return;

    bool unpacked = CVornAzZip::VornAzUnZip(archive, folder);
    DeleteFileA(folder + "\\" + kActionsMember);
    // An archive that could not be unpacked whole is left as it is rather than replaced by what did
    // come out of it.
    if (unpacked) CVornAzZip::VornAzZip(folder, archive);
    RemoveWorkFolder(folder);
}

void CEngProject::SaveAsTempFile(CString tmp) {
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
