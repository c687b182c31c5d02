#include "DocumentLook.h"

#include <msxml.h>
#include <winapi.h>

#include <filesystem>

#include "Files.h"
#include "Utf8.h"

namespace vornproj {

const char* const kQuotaEdition = "定额版";
const char* const kBillEdition = "清单版";

namespace {

// COM for the calling thread, undone on every way out.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

_bstr_t Name(const char* utf8) { return _bstr_t(ToCp936(utf8).c_str()); }

std::string Text(const _variant_t& value) {
    _bstr_t text(value);
    return FromCp936(static_cast<const char*>(text));
}

std::optional<std::string> Attribute(const IXMLDOMElementPtr& element, const char* utf8Name) {
    _variant_t value = element->getAttribute(Name(utf8Name));
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return std::nullopt;
    return Text(value);
}

// The attributes in document order, as the library reads a record: a later version attribute wins.
VersionRow ReadRecord(const IXMLDOMElementPtr& element) {
    VersionRow row;
    row.element = FromCp936(static_cast<const char*>(element->GetnodeName()));
    IXMLDOMNamedNodeMapPtr attributes = element->Getattributes();
    long n = attributes->Getlength();
    for (long i = 0; i < n; ++i) {
        IXMLDOMNodePtr attribute = attributes->Getitem(i);
        std::string name = FromCp936(static_cast<const char*>(attribute->GetnodeName()));
        std::string value = Text(attribute->GetnodeTypedValue());
        if (name == "Version" || name == "SaveAsVersion") {
            row.attribute = name;
            row.version = value;
        } else if (name == "LastOpenTime") {
            row.lastOpenTime = value;
        } else if (name == "CADVerion") {
            row.cadPlatform = value;
        }
    }
    return row;
}

// A document object of either class, asked for XPath so that its "//name" queries mean the same on both.
IXMLDOMDocumentPtr CreateDocument() {
    IXMLDOMDocumentPtr doc;
    if (FAILED(doc.CreateInstance(CLSID_DOMDocument40)) && FAILED(doc.CreateInstance(CLSID_DOMDocument30))) {
        return nullptr;
    }
    try {
        IXMLDOMDocument2Ptr properties(doc);
        if (properties != nullptr) properties->setProperty(_bstr_t("SelectionLanguage"), _variant_t("XPath"));
    } catch (const _com_error&) {  // the class's own language then
    }
    return doc;
}

}  // namespace

DocumentLook LookAtDocument(const std::string& cp936Path) {
    DocumentLook look;
    std::error_code ec;
    const std::filesystem::path native(NativePath(cp936Path.c_str()));
    look.exists = std::filesystem::exists(native, ec);
    look.isFile = std::filesystem::is_regular_file(native, ec);
    if (!look.isFile) {
        if (look.exists) look.kind = KindOfPath(native.string());
        return look;
    }

    ComScope com;
    try {
        IXMLDOMDocumentPtr doc = CreateDocument();
        if (!doc) return look;
        look.wellFormed = doc->load(_variant_t(cp936Path.c_str())) == VARIANT_TRUE;
        if (!look.wellFormed) {
            IXMLDOMParseErrorPtr error = doc->GetparseError();
            look.parseReason = FromCp936(static_cast<const char*>(error->Getreason()));
            look.parseLine = error->Getline();
            look.parseColumn = error->Getlinepos();
            look.readFailed = error->GeterrorCode() != HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
            return look;
        }
        IXMLDOMElementPtr root = doc->selectSingleNode(Name("//工程数据"));
        if (!root) return look;
        look.hasRoot = true;
        look.version = Attribute(root, "Version");
        look.projType = Attribute(root, "ProjType");
        look.projName = Attribute(root, "ProjName");

        IXMLDOMElementPtr section = doc->selectSingleNode(Name("//版本记录"));
        if (!section) return look;
        look.hasHistory = true;
        // Records up to the first child that is not an element, as the library reads them.
        for (IXMLDOMElementPtr record = section->GetfirstChild(); record; record = record->GetnextSibling()) {
            look.history.push_back(ReadRecord(record));
        }
    } catch (const _com_error&) {
        // What was found so far stands; the open reports the rest.
    }
    return look;
}

}  // namespace vornproj
