#include "VersionList.h"
#include "VersionSection.h"

namespace {

// The code of the target edition that replaces the program's own two-byte prefix.
const char* EditionCode(int edition) {
    switch (edition) {
        case 0:
            return "KA";
        case 1:
            return "KB";
        default:
            return "New";
    }
}

}  // namespace

void CVersionList::WriteXmlSaveAs(IXMLDOMElementPtr section, int edition, CString cad) {
    WriteXmlSaveAs(section, edition, cad, GetProgramVersion());
}

void CVersionList::WriteXmlSaveAs(IXMLDOMElementPtr section, int edition, CString cad, const CString& up) {
    IXMLDOMDocumentPtr doc = CreateRecordDocument();
    if (doc == nullptr) return;
    if (m_arrRecords.GetSize() == 0) return;
    AppendHistory(doc, section, m_arrRecords);

    if (up.GetLength() < 2) return;

    // The save-as record lives only in the written section; the list in memory stays as it was.
    CVersionRecord record;
    record.m_strVersionAttr = kSaveAsVersionAttr;
    record.m_strVersion = CString(EditionCode(edition)) + up.Mid(2);
    record.m_strLastOpenTime = GetTimeStamp();
    record.m_strCadVersion = cad;
    AppendRecordElement(doc, section, kEditRecordTag, record);
}
