/*
 * Checks how the SDK recognises, opens, lists and empties a USB stick that carries virtual
 * terminals. Two tests hand made-up folder listings straight to the name parser and touch no disk.
 * The others build a temporary stick, open it with TQ_OpenUSBMemory and work through the returned
 * handle. An open stick holds both a handle and one of four slots, so failed opens are checked for
 * leftovers in both tables. The fixture restarts the SDK before its tests, and those that name
 * handle or slot numbers depend on that.
 */
#include "common/HandleTable.h"
#include "vt/VtStore.h"

#include "VtFixture.h"
#include "../support/FifoGuard.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {
namespace fs = std::filesystem;

class UsbMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQ_InitSDK();
        vtfix::InstallTestKeys();
    }
};

// An ID is plain decimal, without leading zero, sign or trailing character, and has to fit 32
// bits: 4294967295 is taken, 4294967296 is one too many.
TEST(VtListingTest, OnlyExactFolderNamesAreTerminals) {
    struct Case {
        const char* name;
        bool directory;
        bool listed;
        uint32_t id;
    } cases[] = {
        {"talonis_vt_12", true, true, 12},
        {"talonis_vt_7", true, true, 7},
        {"talonis_vt_0", true, true, 0},
        {"talonis_vt_4294967295", true, true, 4294967295u},
        {"talonis_vt_4294967296", true, false, 0},
        {"talonis_vt_99999999999", true, false, 0},
        {"talonis_vt", true, false, 0},
        {"talonis_vt_", true, false, 0},
        {"talonis_vt_x", true, false, 0},
        {"talonis_vt_07", true, false, 0},
        {"talonis_vt_-1", true, false, 0},
        {"talonis_vt_1 ", true, false, 0},
        {"talonis_vt_1_2", true, false, 0},
        {"Talonis_vt_5", true, false, 0},
        {"talonis_vt_5", false, false, 0}, // a file
    };
    for (const Case& c : cases) {
        // The start value matches no expected ID, so a name accepted without its ID being stored
        // fails here.
        uint32_t id = 0xDEAD;
        EXPECT_EQ(ParseVirtualTerminalFolder({c.name, c.directory}, &id), c.listed) << c.name;
        if (c.listed) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
}

TEST(VtListingTest, ListingOrderIsKeptAndEightAreListed) {
    std::vector<VtListingEntry> entries = {{".", true},
                                           {"talonis_vt_12", true},
                                           {"usb_talonis_vt", false},
                                           {"talonis_vt_x", true},
                                           {"talonis_vt_7", true}};
    EXPECT_EQ(VirtualTerminalsInListing(entries), (std::vector<uint32_t>{12, 7}));
    entries.clear();
    // Ten folders count down from 10 to 1. The first eight met are kept, so 2 and 1 are dropped
    // although they are the smallest IDs.
    for (uint32_t i = 10; i > 0; --i)
        entries.push_back({"talonis_vt_" + std::to_string(i), true});
    EXPECT_EQ(VirtualTerminalsInListing(entries), (std::vector<uint32_t>{10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(UsbMemoryTest, OpenListsTheSticksTerminals) {
    vtfix::Stick stick;
    stick.addTerminal(12);
    stick.addTerminal(7);
    // Two entries that must stay out of the list: 07 has a leading zero, and 99 has a proper name
    // but is a link to the folder of terminal 12.
    fs::create_directory(stick.root() + "/talonis_vt_07");
    fs::create_directory_symlink(stick.path(12, ""), stick.root() + "/talonis_vt_99");
    int h = -1;
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
    uint32_t ids[TQ_SEARCH_MAX] = {};
    uint32_t types[TQ_SEARCH_MAX] = {};
    int count = 0;
    ASSERT_EQ(TQ_SearchDevice(h, ids, types, &count), 0);
    ASSERT_EQ(count, 2);
    // The file system decides the order of a folder listing, so a copy is sorted for the
    // comparison and ids stays as it came.
    std::vector<uint32_t> listed(ids, ids + 2);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{7, 12}));
    EXPECT_EQ(types[0], 0u);
    // No terminal has been chosen with TQ_SetDeviceID, so the answer is the first of the list.
    uint32_t first = 0;
    ASSERT_EQ(TQ_GetTalonisID(h, &first), 0);
    EXPECT_EQ(first, ids[0]);
    ASSERT_EQ(TQ_SearchTalonis(h, ids, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TQ_CloseUSBMemory(h), 0);
    EXPECT_EQ(TQ_CloseUSBMemory(h), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_GetTalonisID(h, &first), TQ_ERR_INVALID_HANDLE);
}

TEST_F(UsbMemoryTest, OpenAndListingFailures) {
    vtfix::Stick noMarker(false);
    int h = -1;
    EXPECT_EQ(TQ_OpenUSBMemory(noMarker.root().c_str(), &h), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(GetHandleRecord(0), nullptr) << "no handle is left behind";
    EXPECT_EQ(TQ_OpenUSBMemory((noMarker.root() + "/missing").c_str(), &h), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(TQ_OpenUSBMemory(nullptr, &h), TQ_ERR_USBMEM_INVALID);

    // A marked stick without terminals is valid: asking for its device fails, while listing
    // succeeds with a count of 0.
    vtfix::Stick empty;
    ASSERT_EQ(TQ_OpenUSBMemory(empty.root().c_str(), &h), 0);
    uint32_t id = 0;
    uint32_t type = 0;
    EXPECT_EQ(TQ_GetDeviceID(h, &id, &type), TQ_ERR_NOT_FOUND);
    int count = -1;
    uint32_t ids[TQ_SEARCH_MAX];
    EXPECT_EQ(TQ_SearchTalonis(h, ids, &count), 0);
    EXPECT_EQ(count, 0);
    // The marker removed after opening: the stick is no longer valid.
    fs::remove(empty.root() + "/usb_talonis_vt");
    // The handle is still open, so this error shows that the marker is looked for again after the
    // open.
    EXPECT_EQ(TQ_GetDeviceID(h, &id, &type), TQ_ERR_USBMEM_INVALID);
}

TEST_F(UsbMemoryTest, MarkerMustBeARegularFileAndTheRootMayBeReachedThroughALink) {
    vtfix::Stick fifoMarker(false);
    const std::string marker = fifoMarker.root() + "/usb_talonis_vt";
    ASSERT_TRUE(sdktest::MakeFifo(marker));
    int h = -1;
    int rc = 0;
    // Opening a FIFO for reading normally blocks until a writer appears. The time limit turns such
    // a wait into a test failure instead of a hang.
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {marker},
                                       [&] { rc = TQ_OpenUSBMemory(fifoMarker.root().c_str(), &h); }));
    EXPECT_EQ(rc, TQ_ERR_USBMEM_INVALID);

    vtfix::Stick stick;
    vtfix::Stick linkedMarker(false);
    // The link leads to a proper marker on another stick, so the refusal is due to the link alone.
    fs::create_symlink(stick.root() + "/usb_talonis_vt", linkedMarker.root() + "/usb_talonis_vt");
    EXPECT_EQ(TQ_OpenUSBMemory(linkedMarker.root().c_str(), &h), TQ_ERR_USBMEM_INVALID);

    // A mount point named through a link is the stick it leads to.
    stick.addTerminal(12);
    const std::string mount = linkedMarker.root() + "/mount";
    fs::create_directory_symlink(stick.root(), mount);
    ASSERT_EQ(TQ_OpenUSBMemory(mount.c_str(), &h), 0);
    ASSERT_EQ(TQ_SetDeviceID(h, 12, 0), 0);
    // The index is written through the stick's own path and read through the linked one. The count
    // changes from -1 to 0 only if both reach the same folder.
    vtfix::WriteUserIndex(stick, 12, 0, 1, 0, 0, {});
    int users = -1, templates = -1;
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, &templates), 0);
    EXPECT_EQ(users, 0);
    EXPECT_EQ(TQ_CloseUSBMemory(h), 0);
}

TEST_F(UsbMemoryTest, FourSticksAtATime) {
    vtfix::Stick stick;
    int handles[4];
    for (int& h : handles)
        ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
    int fifth = -1;
    EXPECT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &fifth), TQ_ERR_USBMEM_ADD);
    EXPECT_EQ(fifth, -1);
    EXPECT_EQ(GetHandleRecord(4), nullptr) << "the fifth open leaves no handle";
    EXPECT_EQ(UsbMemorySlotOfHandle(handles[0]), 0);
    // The slots are full, so the next open can succeed only in the one freed here, slot 0.
    ASSERT_EQ(TQ_CloseUSBMemory(handles[0]), 0);
    EXPECT_FALSE(GetUsbMemorySlot(0).inUse);
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &fifth), 0);
    EXPECT_EQ(UsbMemorySlotOfHandle(fifth), 0);

    // Restarting the SDK frees the handles, and with them their places.
    TQ_InitSDK();
    for (int& h : handles)
        ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
}

TEST_F(UsbMemoryTest, NoFreeHandle) {
    vtfix::Stick stick;
    for (int i = 0; i < TQ_MAX_HANDLES; ++i)
        ASSERT_GE(AllocateHandle(TQ_HANDLE_TCP), 0);
    // Earlier opens in the process may have left slots behind (freed by TQ_InitSDK, not closed):
    // the failed open must leave every slot as it was.
    uint64_t serials[kVtSlotCount];
    // A changed openSerial would show that the failed open had claimed the slot.
    for (int i = 0; i < kVtSlotCount; ++i)
        serials[i] = GetUsbMemorySlot(i).openSerial;
    int h = -1;
    EXPECT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), TQ_ERR_NO_FREE_HANDLE);
    for (int i = 0; i < kVtSlotCount; ++i)
        EXPECT_EQ(GetUsbMemorySlot(i).openSerial, serials[i]) << "slot " << i;
    // As the only free handle, 17 is also the number the next open has to return.
    FreeHandle(17);
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
    EXPECT_EQ(h, 17);
}

TEST_F(UsbMemoryTest, FixedAnswersOfControlCalls) {
    vtfix::Stick stick;
    int h = -1;
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
    EXPECT_EQ(TQ_Disable(h, 30), 0);
    EXPECT_EQ(TQ_Enable(h), 0);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_ERR_NOT_SUPPORTED);
}

TEST_F(UsbMemoryTest, DeleteVirtualTerminal) {
    vtfix::Stick stick;
    stick.addTerminal(5);
    stick.addTerminal(6);
    vtfix::WriteRaw(stick.path(5, "db/sysinfo"), vtfix::Bytes(168, 1));
    int h = -1;
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);

    // Without the marker, deletion has to stop before it removes anything. The same handle works
    // again once the marker is back.
    fs::rename(stick.root() + "/usb_talonis_vt", stick.root() + "/gone");
    EXPECT_EQ(TQ_DeleteVirtualTerminal(h, 5), TQ_ERR_USBMEM_INVALID);
    EXPECT_TRUE(vtfix::Exists(stick.path(5, "db/sysinfo")));
    fs::rename(stick.root() + "/gone", stick.root() + "/usb_talonis_vt");

    EXPECT_EQ(TQ_DeleteVirtualTerminal(h, 5), 0);
    EXPECT_FALSE(vtfix::Exists(stick.path(5, "")));
    EXPECT_TRUE(vtfix::Exists(stick.path(6, "")));
    EXPECT_EQ(TQ_DeleteVirtualTerminal(h, 5), 0) << "a missing folder is no error";
    int count = 0;
    uint32_t ids[TQ_SEARCH_MAX];
    ASSERT_EQ(TQ_SearchTalonis(h, ids, &count), 0);
    EXPECT_EQ(count, 2) << "the list taken at open stays";

    // h + 1 is not allocated here, while the TCP handle below exists but is of the wrong kind.
    // Both get the same error.
    EXPECT_EQ(TQ_DeleteVirtualTerminal(h + 1, 6), TQ_ERR_INVALID_HANDLE);
    int tcp = AllocateHandle(TQ_HANDLE_TCP);
    EXPECT_EQ(TQ_DeleteVirtualTerminal(tcp, 6), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_CloseUSBMemory(tcp), TQ_ERR_INVALID_HANDLE);
}

// Makes one file undeletable: without write permission on its folder for a plain user, with the
// immutable flag for the superuser (where the file system and the capabilities allow it).
class Undeletable {
  public:
    // Removing a file needs write permission on its folder, not on the file. The superuser passes
    // that check, hence the second way. active_ stays false when the flag cannot be set, and the
    // test then has to skip.
    explicit Undeletable(const std::string& file)
        : file_(file), folder_(fs::path(file).parent_path().string()) {
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
            return;
        }
        const int fd = ::open(file.c_str(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            active_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Has to run before the Stick holding the file is destroyed, or the temporary folder could not
    // be removed.
    ~Undeletable() {
        if (!active_)
            return;
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_all);
            return;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    bool active() const { return active_; }

  private:
    std::string file_;
    std::string folder_;
    bool active_ = false;
};

TEST_F(UsbMemoryTest, DeleteFailureIsReported) {
    vtfix::Stick stick;
    stick.addTerminal(5);
    vtfix::WriteRaw(stick.path(5, "db/sysinfo"), vtfix::Bytes(168, 1));
    int h = -1;
    ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
    {
        // The inner block lifts the protection before the last deletion, and on the skip path
        // before stick goes away.
        Undeletable pinned(stick.path(5, "db/sysinfo"));
        if (!pinned.active())
            GTEST_SKIP() << "no way to make a file undeletable here";
        EXPECT_EQ(TQ_DeleteVirtualTerminal(h, 5), TQ_ERR_FILE_IO);
        EXPECT_TRUE(vtfix::Exists(stick.path(5, "db/sysinfo")));
    }
    // The same call on the same handle now succeeds, so a failed deletion can be repeated.
    EXPECT_EQ(TQ_DeleteVirtualTerminal(h, 5), 0);
}

} // namespace
