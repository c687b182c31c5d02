// The companion archive: its members are written to a scratch folder, packed by the archive library,
// and read back from a scratch folder it unpacks to. Scratch folders go as soon as the call is done.
#include "Companion.h"

#include <Kestun.h>
#include <winapi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "ItemsXml.h"
#include "TovrelState.h"

namespace fs = std::filesystem;

namespace tovrel {

namespace {

const char kItemsMember[] = "Items.xml";
const char kActionsMember[] = "Actions.xml";
// An "Items.xml" larger than this is not read.
constexpr std::uintmax_t kMaxItemsSize = std::uintmax_t{256} << 20;

// A fresh folder under the system's temporary folder, removed with its content on destruction.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        if (ec) return;
#ifdef _WIN32
        // No mkdtemp: a name of the process and a counter, which create_directory refuses when taken.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path p = tmp / ("tovrel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
            if (fs::create_directory(p, ec)) m_path = p.u8string();
        }
#else
        std::string tmpl = (tmp / "tovrel-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
#endif
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(fs::u8path(m_path), ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(const char* name) const { return m_path + "/" + name; }
    // The folder as the archive library takes it.
    CString gbk() const { return CString(Utf8ToCp936(m_path)); }

private:
    std::string m_path;
};

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The archive's path, or "" when the document path has no ".xml" or nothing before it.
CString ArchivePath(const CString& documentPath) {
    const int pos = documentPath.Find(".xml");
    if (pos <= 0) return CString();
    return documentPath.Left(pos) + ".alqy";
}

}  // namespace

bool WriteCompanion(const CString& documentPath, const char* edition) {
    CString archive = ArchivePath(documentPath);
    if (archive.IsEmpty()) return false;
    ScratchFolder scratch;
    if (!scratch.ok()) return false;
    State& s = TheState();
    if (!WriteText(scratch.file(kItemsMember), ItemsXml(s, edition, documentPath)) ||
        !WriteText(scratch.file(kActionsMember), ActionsXml(s.actions))) {
        return false;
    }
    CString folder = scratch.gbk();
    if (!CVornAzZip::VornAzZip(folder, archive)) return false;
    s.actions.clear();
    return true;
}

bool ReadCompanion(const CString& documentPath, std::vector<CString>& components) {
    CString archive = ArchivePath(documentPath);
    std::error_code ec;
    if (archive.IsEmpty() || !fs::is_regular_file(fs::u8path(NativePath(archive)), ec)) return false;
    ScratchFolder scratch;
    if (!scratch.ok()) return false;
    CString folder = scratch.gbk();
    // A member refused by the unpacking does not spoil the others: "Items.xml" is read when it is there.
    CVornAzZip::VornAzUnZip(archive, folder);
    const std::string items = scratch.file(kItemsMember);
    const std::uintmax_t size = fs::file_size(fs::u8path(items), ec);
    if (ec || size > kMaxItemsSize || !fs::is_regular_file(fs::u8path(items), ec)) return false;
    std::ifstream in(fs::u8path(items), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return false;
    return ParseComponents(text.str(), components);
}

}  // namespace tovrel
