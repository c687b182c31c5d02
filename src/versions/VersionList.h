// The version history: records oldest first, the "版本记录" section, the compatibility check on open and
// the save-as stamping.
#pragma once

#include <afx.h>
#include <msxml.h>

class CVersionRecord : public CObject {
public:
    CVersionRecord();
    ~CVersionRecord() override;

    void ReadXml(IXMLDOMElementPtr element);
    void WriteXml(IXMLDOMElementPtr element);

    CString m_strVersion;
    CString m_strLastOpenTime;
    CString m_strCadVersion;
    CString m_strVersionAttr;
};

class CVersionList : public CObject {
public:
    CVersionList();
    ~CVersionList() override;

    void RemoveAll();
    void ReadXml(IXMLDOMElementPtr section);
    void WriteXml(IXMLDOMElementPtr section);
    // 1 accepted (the opening recorded), 0 no history and refused (or vorninfo.ini there but unreadable:
    // nothing to judge by), 2 later version, 3 later CAD platform.
    int CheckVersion(bool refuseWithoutHistory);
    void AppendVersion(CString version, CString cad);
    void WriteXmlSaveAs(IXMLDOMElementPtr section, int edition, CString cad);
    // The same with the program's version text read by the caller.
    void WriteXmlSaveAs(IXMLDOMElementPtr section, int edition, CString cad, const CString& up);

    CObArray m_arrRecords;
};

// "2007-3-5 9：7": the local time as the records store it.
CString GetTimeStamp();
// The program's version text: "UpVersion" of [plenkcal] in "vorninfo.ini" in ComPar's directory,
// "error" when the file, the section or the key is missing, at most 199 bytes.
CString GetProgramVersion();
// The same, but a vorninfo.ini that is there and cannot be read (no read permission, an I/O error) is
// not taken for a missing one: false, after a message naming the file and the system's reason, so that
// no "error" record ever comes of it.
bool ReadProgramVersion(CString& up);
// The CAD platform this program runs on.
constexpr const char* kOwnCadPlatform = "CAD2002";
