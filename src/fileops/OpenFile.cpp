// Opening a project document: the project is emptied and refilled from the document's sections.
#include <afx.h>
#include <msxml.h>

#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "FileOpsTexts.h"

int CEngProject::OpenFile(CString path, bool refuseWithoutHistory) {
    AfxOleInit();

    m_ProjSettings.RemoveAll();
    m_ProjSettingData.RemoveAll();
    m_ParaTable.RemoveAll();
    m_FloorTable.RemoveAll();  // floors only: the ground levels keep their values
    m_VersionList.RemoveAll();

    m_strFilePath = path;
    // From here on the project no longer holds what the user's document holds; only an open that
    // returns 1 lets the plain and the temporary save write it again.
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
        if (root == nullptr) return 0;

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
