// The reader library backend: loaded with dlopen under the vendor-library rules, from a stand-in
// library the tests build.
#include "DeskMifareCard.h"
#include "DeskSmartCard.h"
#include "DualCommBackends.h"
#include "core/wiegand/WiegandFormatData.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own that only the current user can enter, because the loader
// judges the modes of both the library file and its folder. The chosen backend is shared by the
// card classes, so TearDown takes it out again.
class DualCommLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dualcomm-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        chmod(folder.c_str(), 0700);
    }
    void TearDown() override {
        SetDualCommBackend(nullptr);
        fs::remove_all(folder);
    }
    // A copy of a built library in the private folder, with the given mode.
    std::string Install(const std::string& built, mode_t mode) {
        // Overwriting matters because one test installs the same library twice with different
        // modes; without the option the second copy would throw.
        const fs::path target = fs::path(folder) / fs::path(built).filename();
        fs::copy_file(built, target, fs::copy_options::overwrite_existing);
        chmod(target.c_str(), mode);
        return target.string();
    }
    std::string folder;
};

} // namespace

TEST_F(DualCommLibraryTest, AFullLibraryDrivesTheCardClasses) {
    std::string why;
    auto backend = LoadDualCommLibrary(Install(BuiltFile("portavia_fake_dualcomm"), 0755), &why);
    ASSERT_NE(backend, nullptr) << why;
    SetDualCommBackend(backend);
    CWiegandFormatData wiegand(CWiegandFormatData::kStandard26);
    const CSmartCardLayout layout(0, CSmartCardLayout::DefaultForm().data());
    CDeskSmartCard desk(&wiegand, &layout);
    ASSERT_TRUE(desk.IsReady());
    ASSERT_EQ(desk.Format(), 1);
    EXPECT_EQ(desk.CheckCard(), 1);
    EXPECT_EQ(desk.LastSerialNo(), 0x11223344u);
}

TEST_F(DualCommLibraryTest, RefusedLibrariesLeaveTheReaderNotReady) {
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"a call missing", Install(BuiltFile("portavia_fake_dualcomm_nowrite"), 0755)},
        {"writable by the group", Install(BuiltFile("portavia_fake_dualcomm"), 0775)},
        {"a relative path", "libportavia_fake_dualcomm.so"},
        {"no such file", folder + "/missing.so"},
        {"no path (the default)", ""},
    };
    CWiegandFormatData wiegand(CWiegandFormatData::kStandard26);
    const CSmartCardLayout layout(0, CSmartCardLayout::DefaultForm().data());
    // A refusal gives a null backend and a reason. That null is then set as the backend, so both
    // card classes must report the failure themselves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        auto backend = LoadDualCommLibrary(c.path, &why);
        EXPECT_EQ(backend, nullptr);
        EXPECT_FALSE(why.empty());
        SetDualCommBackend(backend);
        EXPECT_FALSE(CDeskSmartCard(&wiegand, &layout).IsReady());
        EXPECT_EQ(CDeskMifareCard::GetInstance().Open(MifareConfig()), CDeskMifareCard::kKeyLoadFailed);
    }
    // A library in a folder others can write is refused too.
    chmod(folder.c_str(), 0777);
    // This copy replaces the 0775 one and has the mode that loads in the test above, so only the
    // folder's 0777 can cause the refusal.
    EXPECT_EQ(LoadDualCommLibrary(Install(BuiltFile("portavia_fake_dualcomm"), 0755)), nullptr);
    chmod(folder.c_str(), 0700);
}
