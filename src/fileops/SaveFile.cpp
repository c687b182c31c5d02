// The plain save: the whole project written as a new document, the component's own data saved beside it,
// and the "back1" backups of both.
#include <VornProjData.h>
#include <afx.h>
#include <msxml.h>
#include <vorntemp.h>
#include <winapi.h>

#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../xmldoc/DocLayout.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "ComScope.h"
#include "SaveSections.h"

bool CFVornEngData::SaveVornFile(CString path) {
    CEngProject* project = GetEngProject();

    CStringArray components;
    components.SetSize(0);
    CInterItem::GetComponent(0, components);
    if (components.GetSize() == 0) return false;

    // The document, the archive and the backups lie in one folder: it is flushed once, after the last of
    // them is renamed and before the save is reported done (also when the document's save raises).
    vornplatform::FolderFlushGroup flushes;
    project->SaveFile(path);

    // After a failed open the file at the path is the one that could not be read: copying it over the
    // backups would replace the last good copy with it.
    if (project->m_bSaveRefused) return false;

    // The backups lie beside the path the project has now. A path without ".xml" has no base, so no
    // backups are made for it.
    CString base;
    if (GetProjectBase(project->m_strFilePath, base)) {
        CopyFileA(project->m_strFilePath, base + "back1.xml", FALSE);
        // A component that still holds unsaved data did not write its archive (it never replaces one it
        // could not read): the archive there may be the damaged one, and its backup the last good copy.
        if (!CSave_flag::Get_save_flag()) CopyFileA(base + ".alqy", base + "back1.alqy", FALSE);
    }
    return true;
}

bool CEngProject::SaveFile(CString path) {
    if (m_bSaveRefused) return false;
    if (m_strProjType != m_strEdition) return false;
    if (!m_bModified && !CSave_flag::Get_save_flag()) return false;

    ComScope com;

    if (!path.IsEmpty()) m_strFilePath = path;

    {
        IXMLDOMDocumentPtr doc = CreateDomDocument();
        if (doc == nullptr) {
            AfxMessageBox(kNoParserMessage, MB_OK);
            return false;
        }

        IXMLDOMElementPtr root = WriteRootElement(doc, m_strProjType, m_strProjName);
        WriteOwnerSection(doc, root, kSettingsSection, m_ProjSettings);
        WriteOwnerSection(doc, root, kSettingDataSection, m_ProjSettingData);
        WriteOwnerSection(doc, root, kParaSection, m_ParaTable);
        WriteOwnerSection(doc, root, kFloorSection, m_FloorTable);
        WriteOwnerSection(doc, root, kVersionSection, m_VersionList);
        WriteEmptySection(doc, root, kDetailSection);

        // Atomic: a failing save raises _com_error and leaves the previous file as it was.
        doc->save(_variant_t(static_cast<const char*>(m_strFilePath)));
    }
    com.Uninitialize();

    CInterItem::SaveAll(m_strFilePath);
    m_bModified = false;
    return true;
}
