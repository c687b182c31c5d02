// Opening a project document: the project is emptied and refilled from the document's sections.
#include <afx.h>
#include <msxml.h>
#include <winapi.h>

#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "FileOpsTexts.h"

namespace {

// True only when nothing at all is at path: an entry that cannot be examined counts as present.
bool NothingAt(const CString& path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Neither the document nor its companion archive is there: a failed open of such a path has nothing
// to protect, so a later save may create them.
bool NewProjectPath(const CString& path) {
    if (!NothingAt(path)) return false;
    CString base;
    return !GetProjectBase(path, base) || NothingAt(base + ".alqy");
}

}  // namespace

int CEngProject::OpenFile(CString path, bool refuseWithoutHistory) {
    AfxOleInit();

    m_ProjSettings.RemoveAll();
    m_ProjSettingData.RemoveAll();
    m_ParaTable.RemoveAll();
    m_FloorTable.RemoveAll();  // floors only: the ground levels keep their values
    m_VersionList.RemoveAll();

    m_strFilePath = path;
    // From here on the project no longer holds what the user's document holds; only an open that
    // returns 1, or one of a path where neither the document nor its archive exists, lets the plain and
    // the temporary save write it again.
    m_bSaveRefused = true;

    try {
        IXMLDOMDocumentPtr doc = CreateDomDocument();
        if (doc == nullptr) {
            AfxMessageBox(kNoParserMessage, MB_OK);
            return 0;
        }

        // A missing or not well-formed file leaves the document without a root; the load's own result
        // is not needed.
        doc->load(_variant_t(static_cast<const char*>(path)));

        IXMLDOMElementPtr root = SelectSection(doc, kRootElement);
        if (root == nullptr) {
            if (NewProjectPath(path)) m_bSaveRefused = false;
            return 0;
        }

        ForEachAttribute(root, [this](const CString& name, const CString& value) {
            if (name == "Version") {
                m_strDocVersion = value;
            } else if (name == "ProjName") {
                m_strProjName = value;
            } else if (name == "ProjType") {
                m_strProjType = value;
            }
        });

        if (m_strProjType != m_strEdition) {
            CString message = m_strEdition + kCannotOpenPart + m_strProjType + kProjectEndPart;
            AfxMessageBox(message, MB_OK);
            return 0;
        }

        if (IXMLDOMElementPtr versions = SelectSection(doc, kVersionSection)) m_VersionList.ReadXml(versions);

        int check = m_VersionList.CheckVersion(refuseWithoutHistory);
        if (check != 1) return check;

        if (IXMLDOMElementPtr settings = SelectSection(doc, kSettingsSection)) m_ProjSettings.ReadXml(settings);
        if (IXMLDOMElementPtr settingData = SelectSection(doc, kSettingDataSection)) {
            m_ProjSettingData.ReadXml(settingData);
        }
        if (IXMLDOMElementPtr paraData = SelectSection(doc, kParaSection)) m_ParaTable.ReadXml(paraData);
        if (IXMLDOMElementPtr floors = SelectSection(doc, kFloorSection)) m_FloorTable.ReadXml(floors);

        PushNamedSettings();
        PushFloorData();
        CInterItem::Initial(path);
    } catch (...) {
        // Every failure while reading, whatever its type: the COM errors of the DOM, allocation
        // failures, and anything the calculation-item component raises.
        MessageBoxA(nullptr, kOpenFailedMessage, kOpenFailedCaption, MB_OK);
        return 0;
    }

    m_bSaveRefused = false;
    return 1;
}
