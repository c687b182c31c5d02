// The save for another edition or CAD platform: the plain save's document with the target's project type,
// blanked bill-of-quantities settings, a save-as version record and the target edition's extra sections.
// The project itself is left as it was.
#include <afx.h>
#include <msxml.h>
#include <vorntemp.h>

#include "../extern/Tovrel.h"
#include "../proj/EngProject.h"
#include "../settings/SettingTexts.h"
#include "../versions/VersionList.h"
#include "../xmldoc/DocLayout.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "ComScope.h"
#include "SaveSections.h"

namespace {

// The target edition that gets the bill-of-quantities project type and sections.
constexpr int kBillEditionTarget = 1;
// The own edition, whose component data is saved as for a plain save.
constexpr int kOwnEditionTarget = 0;
// The CAD platform recorded when the host names none.
constexpr const char* kDefaultSaveAsCad = "CAD2006";

// Puts a setting list back to the pairs it held, on every way out unless Restore has done so already.
class SettingRestorer {
public:
    SettingRestorer(CSettingList& list, CStringArray& pairs) : m_list(list), m_pairs(pairs) {}
    ~SettingRestorer() {
        if (!m_restored) m_list.SetData(&m_pairs);
    }
    SettingRestorer(const SettingRestorer&) = delete;
    SettingRestorer& operator=(const SettingRestorer&) = delete;

    void Restore() {
        m_restored = true;
        m_list.SetData(&m_pairs);
    }

private:
    CSettingList& m_list;
    CStringArray& m_pairs;
    bool m_restored = false;
};

}  // namespace

bool CEngProject::x_SaveFile(CString path, int edition, CString cad) {
    // Read before anything is written: a vorninfo.ini that cannot be read refuses this save, and every
    // save until an open reads it, rather than stamp the copy with "error".
    CString up;
    if (!ReadProgramVersion(up)) {
        m_bSaveRefused = true;
        return false;
    }
    // The document and its archive: their folder is flushed once, before the save is reported done.
    vornplatform::FolderFlushGroup flushes;
    {
        ComScope com;

        {
            IXMLDOMDocumentPtr doc = CreateDomDocument();
            if (doc == nullptr) {
                AfxMessageBox(kNoParserMessage, MB_OK);
                return false;
            }

            CString projType = edition == kBillEditionTarget ? CString(kBillEdition) : m_strProjType;
            IXMLDOMElementPtr root = WriteRootElement(doc, projType, m_strProjName);

            WriteOwnerSection(doc, root, kSettingsSection, m_ProjSettings);

            if (edition != kBillEditionTarget) {
                WriteOwnerSection(doc, root, kSettingDataSection, m_ProjSettingData);
            } else {
                // The three bill-of-quantities settings are written empty: appended after the list's own
                // pairs, so a name the list holds keeps its place and takes the empty value.
                IXMLDOMElementPtr section = CreateSection(doc, kSettingDataSection);
                CStringArray working, kept;
                m_ProjSettingData.GetData(working);
                kept.Append(working);
                working.Add(CString(kBillLibraryFile));
                working.Add(CString());
                working.Add(CString(kBillCode));
                working.Add(CString());
                working.Add(CString(kBillRules));
                working.Add(CString());

                SettingRestorer restorer(m_ProjSettingData, kept);
                m_ProjSettingData.SetData(&working);
                m_ProjSettingData.WriteXml(section);
                AppendSection(root, section);
                restorer.Restore();
            }

            WriteOwnerSection(doc, root, kParaSection, m_ParaTable);
            WriteOwnerSection(doc, root, kFloorSection, m_FloorTable);

            if (cad.IsEmpty()) cad = kDefaultSaveAsCad;
            IXMLDOMElementPtr versions = CreateSection(doc, kVersionSection);
            m_VersionList.WriteXmlSaveAs(versions, edition, cad, up);
            AppendSection(root, versions);

            if (edition == kBillEditionTarget) {
                WriteEmptySection(doc, root, kHistoryListSection);
                WriteEmptySection(doc, root, kItemFeatureSection);
            }
            WriteEmptySection(doc, root, kDetailSection);

            doc->save(_variant_t(static_cast<const char*>(path)));
        }
        com.Uninitialize();
    }

    if (edition == kOwnEditionTarget) {
        CInterItem::SaveAll(path);
    } else {
        CSave_flag::x_Writexml(path);
    }
    return true;
}
