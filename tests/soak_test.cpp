// Many open/save cycles in one process keep memory flat.
#include <VornProjData.h>
#include <VornCalSData.h>

#include <TovrelControl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "TestSupport.h"

using vorntest::G;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The __has_feature test sits in a nested #if, since a preprocessor without that operator could
// not parse the call even behind a defined() check on the same line.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The second field of statm counts resident pages, so it is scaled by the page size: with
// 4096-byte pages, 2500 pages give 10000 KB.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST(Soak, OpenSaveCyclesKeepMemoryFlat) {
    const std::string sample = std::string(VORN_FIXTURE_DIR) + "/../../examples/office-building.xml";
    if (!vorntest::FileExists(sample)) GTEST_SKIP() << "examples/office-building.xml is not there";
    vorntest::TempDir dir;
    // Works on a copy, because each cycle saves over the file it opened; the next cycle then reads
    // what this one wrote.
    vorntest::WriteFile(dir.file("p.xml"), vorntest::ReadFile(sample));
    vorntest::WriteFile(dir.file("vorninfo.ini"), "[plenkcal]\r\nUpVersion=KA12.9.0\r\n");
    ComPar.SetSysPath(G(dir.path()));
    tovrel::SetComponents({G("墙")});
    vorntest::MessageLog quiet;

    const CString path = dir.gbk("p.xml");
    auto cycle = [&] {
        ASSERT_EQ(CFVornEngData::OpenVornFile(path, false), 1);
        CFVornEngData::SetEngName(CFVornEngData::GetEngName());
        ASSERT_TRUE(CFVornEngData::SaveVornFile(path));
        tovrel::ClearCalls();
    };
    // The first 100 cycles are a warm-up: what is allocated once and kept lands before the
    // baseline.
    for (int i = 0; i < 100; ++i) cycle();
    const long after100 = ResidentKb();
    for (int i = 100; i < 1000; ++i) cycle();
    const long after1000 = ResidentKb();
    EXPECT_TRUE(quiet.messages().empty());
    // Under AddressSanitizer freed memory sits in quarantine and resident memory grows regardless; there
    // LeakSanitizer checks the same loop at exit instead.
    if (!kAddressSanitizer) {
        // 4096 KB over 900 cycles is about 4.5 KB a cycle, so a steady growth of 5 KB each (4500
        // KB) fails.
        EXPECT_LT(after1000 - after100, 4 * 1024) << "resident KB after 100 cycles " << after100 << ", after 1000 "
                                                  << after1000;
    }
}
