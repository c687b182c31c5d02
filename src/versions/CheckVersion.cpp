#include "VersionList.h"
#include "VersionSection.h"
#include "VersionTexts.h"

int CVersionList::CheckVersion(bool refuseWithoutHistory) {
    // Without the program's version nothing can be judged, and the record appended would carry "error".
    CString up;
    if (!ReadProgramVersion(up)) return 0;
    CString cad = kOwnCadPlatform;
    int n = m_arrRecords.GetSize();

    if (n == 0 && refuseWithoutHistory) {
        AfxMessageBox(kIncompatibleMessage, MB_OK);
        return 0;
    }
    // Only the last record is judged, and a history of one record is not judged at all. The version
    // text decides before the platform. Texts compare in _mbscmp order, never as numbers.
    if (n > 1) {
        auto* last = static_cast<CVersionRecord*>(m_arrRecords.GetAt(n - 1));
        int byVersion = last->m_strVersion.Compare(up);
        int byCad = last->m_strCadVersion.Compare(cad);
        if (byVersion > 0) {
            AfxMessageBox(kLaterVersionMessage, MB_OK);
            return 2;
        }
        if (byVersion == 0) {
            if (byCad > 0) {
                AfxMessageBox(kLaterCadMessage, MB_OK);
                return 3;
            }
            // A save-as record always gets an ordinary record after it.
            if (last->m_strVersionAttr == kSaveAsVersionAttr) {
                AppendVersion(up, cad);
                return 1;
            }
            // Reopening under the same program and platform only refreshes the time stamp, so the
            // history does not grow with every opening.
            if (byCad == 0) {
                last->m_strLastOpenTime = GetTimeStamp();
                return 1;
            }
            AppendVersion(up, cad);
            return 1;
        }
        if (byCad > 0) {
            AfxMessageBox(kLaterCadMessage, MB_OK);
            return 3;
        }
        AppendVersion(up, cad);
        return 1;
    }
    AppendVersion(up, cad);
    return 1;
}

void CVersionList::AppendVersion(CString version, CString cad) {
    auto* record = new CVersionRecord;
    record->m_strVersionAttr = kVersionAttr;
    record->m_strVersion = version;
    record->m_strLastOpenTime = GetTimeStamp();
    record->m_strCadVersion = cad;
    m_arrRecords.Add(record);
}
