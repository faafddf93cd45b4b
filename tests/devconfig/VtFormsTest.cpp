// The set-up, network, door and input/output forms on a virtual terminal on a USB memory stick: read
// from its configuration image and written back into it; the notice, pictures and sounds go into
// the stick's files; the function-key and authentication-limit pages take the stick's 72-byte blocks
// of types 50 and 51 as it sends them.
#include "DevConfigTestSupport.h"

#include "core/app/RemovableMounts.h"
#include "devconfig/AuthLimitForm.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorForm.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/IoForm.h"
#include "devconfig/MediaForm.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/NoticeForm.h"
#include "devconfig/SetupForm.h"
#include "tests/sdk/vt/VtFixture.h"
#include "tests/common/SessionHelpers.h"

#include <QImage>
#include <QTemporaryDir>

using namespace devconfigtest;

namespace {

// Plants one virtual terminal on a temporary stick, connects to it over the USB link, drives the
// form objects as a page would (refresh, edit, apply), then reads the stick's files back and
// compares them at fixed offsets. The shared fixture writes the system information and the
// configuration image before the connect, so each test starts from the same known values. Some
// bytes are planted only as markers: an apply must change the edited fields and leave the markers
// alone. The checks read the stick, not the form, so a value kept only in memory fails them.
constexpr uint32_t kVtFormsId = 1700;
// Where the image keeps the blocks of these forms.
constexpr size_t kImageDisplay = 76, kImageRelay = 2116, kImageSerial = 2212, kImageInput = 2636, kImageOutput = 3468,
                 kImageDoor = 9996;
// The last two blocks touch: 15732 + 72 = 15804. A write of block 50 longer than 72 bytes would
// run into the authentication-limit fields.
constexpr size_t kImageOpMode = 140, kImageTnaEvent = 172, kImageTnaEventEx = 15732, kImageAuthLimit = 15804;

class VtFormsTest : public DevConfigFixture {
  protected:
    // Everything the connect may look at is in place before ConnectInSession: the files, the mount
    // lister, and the record's link type and mount point. The port is 0 because the terminal is
    // reached through its mount point.
    void SetUp() override {
        DevConfigFixture::SetUp();
        vtfix::InstallTestKeys();
        m_stick.addTerminal(kVtFormsId);
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQ-100", 6);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.50", 4);
        vtfix::WriteRaw(m_stick.path(kVtFormsId, "db\\sysinfo"), info);
        vtfix::Bytes image(vtfix::kConfigImageSize, 0);
        vtfix::Put32(image, kImageSerial + 20, 1); // RS-485 host
        vtfix::Put32(image, kImageInput + 32, 2);  // input 0: "비상 문 열림"
        vtfix::Put32(image, kImageOpMode + 12, kTnaModeFixed);
        std::fill_n(image.begin() + kImageTnaEventEx, 72, uint8_t(0x5A));
        // The order of these fills matters. All 72 bytes get the marker, then the first 44 are
        // cleared for the fields, the last of which is the word at +40. Bytes 44 to 71 keep 0x6B
        // and show later whether an apply touched the tail.
        std::fill_n(image.begin() + kImageAuthLimit, 72, uint8_t(0x6B));
        std::fill_n(image.begin() + kImageAuthLimit, 44, uint8_t(0));
        vtfix::Put32(image, kImageAuthLimit + 0, 600); // 10 minutes between authentications
        vtfix::Put32(image, kImageAuthLimit + 40, 253);
        vtfix::WriteConfigImage(m_stick, kVtFormsId, 0, 1, image);
        const QString root = QString::fromStdString(m_stick.root());
        // The lister outlives this call, so it captures its own copy of the root and not a
        // reference to the local.
        SetRemovableMountLister([root] {
            return std::vector<CRemovableMount>{{root, QString(), QString()}};
        });
        CDeviceRecord* vt = Add(kVtFormsId, 0);
        vt->nCommType = kLinkUsbMemory;
        vt->strMountPoint = QString::fromStdString(m_stick.root());
        ASSERT_EQ(ConnectInSession(vt), kConnectOk);
    }
    void TearDown() override {
        // The lister is set for the whole process; left in place, it would offer this test's stick
        // to the tests that follow.
        SetRemovableMountLister(nullptr);
        DevConfigFixture::TearDown();
    }
    // Reads both copies of the image and returns the one with the higher word at +4, the first on
    // a tie. A second copy shorter than a full image counts as not there. The result can be longer
    // than kConfigImageSize, so callers check for at least that size.
    vtfix::Bytes Image() const {
        const vtfix::Bytes one = vtfix::ReadConfigImage(m_stick, kVtFormsId, 0);
        const vtfix::Bytes two = vtfix::ReadConfigImage(m_stick, kVtFormsId, 1);
        if (two.size() < vtfix::kConfigImageSize) { // padded to the cipher's block
            return one;
        }
        return vtfix::Get32(two, 4) > vtfix::Get32(one, 4) ? two : one; // the newer copy
    }
    vtfix::Stick m_stick;
};

// All four forms are read before the first apply, and the image is checked only after the third.
// The relay time of 9 must therefore survive the input and door writes that come after it.
TEST_F(VtFormsTest, FormsReadAndWriteTheStickImage) {
    CSetupForm setup;
    CNetworkForm network;
    CIoForm io;
    CDoorForm door;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    ASSERT_EQ(network.Form().Refresh(), 1);
    ASSERT_EQ(io.Form().Refresh(), 1);
    ASSERT_EQ(door.Form().Refresh(), 1);
    EXPECT_EQ(io.Editor().Entry().function, 2);
    EXPECT_EQ(io.Facts().role, 1u);

    setup.Relay().SetValue(kRelayOpenTime, 9);
    ASSERT_EQ(setup.Form().OnApply(), 1);
    // The 1 and the 70 go to input 0 at +32 and +36 (2668 and 2672 in the image), replacing the
    // planted function 2. The 3 is the tamper function at +0.
    io.Editor().StoreInput({1, 70, 1, 254}, 3);
    ASSERT_EQ(io.Form().OnApply(), 1);
    door.Model().SetDeviceWord(kDoorMode, 1);
    door.Model().SetWord(0, kDoorRelay, 0);
    ASSERT_EQ(door.Form().OnApply(), 1);

    const vtfix::Bytes image = Image();
    ASSERT_GE(image.size(), vtfix::kConfigImageSize);
    EXPECT_EQ(vtfix::Get32(image, kImageRelay + 4), 9u);
    EXPECT_EQ(vtfix::Get32(image, kImageInput + 0), 3u); // tamper
    EXPECT_EQ(vtfix::Get32(image, kImageInput + 32), 1u);
    EXPECT_EQ(vtfix::Get16(image, kImageInput + 36), 70u);
    EXPECT_EQ(vtfix::Get32(image, kImageDoor + 136), 1u);
    EXPECT_EQ(vtfix::Get32(image, kImageDoor + 0), 0u);
    // No output was edited, so the first output word stays at the zero it was planted with.
    EXPECT_EQ(vtfix::Get32(image, kImageOutput), 0u);
}

// The virtual terminal sends 72 bytes of types 50 and 51: the function-key page (firmware above
// 1.3) reads its fixed key and writes it back, the authentication-limit page reads and writes its
// fields, each over the stick's own bytes.
TEST_F(VtFormsTest, FunctionKeyAndAuthLimitPagesTakeTheStickBlocksAsSent) {
    ASSERT_GT(g_DeviceMap.Lookup(kVtFormsId)->nFirmwareVersion, 1300);
    CFunctionKeyForm keys;
    ASSERT_EQ(keys.Form().Refresh(), 1);
    // This pointer is kept through both pages and its sizes are read again after each, so the
    // checks need the entry to stay at the same address.
    const CTalonisConfig* element = FindTalonisConfig(kVtFormsId);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->nTnaEventExSize, 72);
    // Choosing key 6 as the fixed key sets byte 172 + 6 = 178 to 1 and turns the first word of
    // block 50 from the marker into 6. The other 68 bytes must still be 0x5A.
    keys.OnKeySelect(6);
    keys.Controls().used = 1;
    keys.OnUsed(1);
    ASSERT_TRUE(keys.FixedEnabled());
    keys.OnFixedKey(1);
    ASSERT_EQ(keys.Form().OnApply(), 1);
    vtfix::Bytes image = Image();
    ASSERT_GE(image.size(), vtfix::kConfigImageSize);
    EXPECT_EQ(image[kImageTnaEvent + 6], 1);
    EXPECT_EQ(vtfix::Get32(image, kImageTnaEventEx), 6u);
    EXPECT_TRUE(std::all_of(image.begin() + kImageTnaEventEx + 4, image.begin() + kImageTnaEventEx + 72,
                            [](uint8_t v) { return v == 0x5A; }));
    EXPECT_EQ(element->nTnaEventExSize, 72);

    CAuthLimitForm limit;
    ASSERT_EQ(limit.Form().Refresh(), 1);
    EXPECT_EQ(element->nAuthLimitSize, 72);
    EXPECT_EQ(limit.Controls().intervalMinutes, 10);
    // The page works in minutes and the block in seconds: 600 was shown as 10, and 20 goes out as
    // 1200. The 253 at +40 is not edited and must come back unchanged.
    limit.Controls().intervalMinutes = 20;
    ASSERT_EQ(limit.Form().OnApply(), 1);
    image = Image();
    EXPECT_EQ(vtfix::Get32(image, kImageAuthLimit), 1200u);
    EXPECT_EQ(vtfix::Get32(image, kImageAuthLimit + 40), 253u);
    EXPECT_TRUE(std::all_of(image.begin() + kImageAuthLimit + 44, image.begin() + kImageAuthLimit + 72,
                            [](uint8_t v) { return v == 0x6B; }));
    EXPECT_EQ(vtfix::Get32(image, kImageTnaEventEx), 6u); // the other block as written
}

TEST_F(VtFormsTest, NoticePicturesAndSoundsGoIntoTheStickWithoutAQuestion) {
    QTemporaryDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    // One flat colour keeps the centre pixel blue through the scaling from 64x48 to 320x240, five
    // times in each direction.
    picture.fill(Qt::blue);
    const QString source = dir.filePath(QStringLiteral("notice.png"));
    ASSERT_TRUE(picture.save(source));
    const QString wave = dir.filePath(QStringLiteral("ok.wav"));
    QFile waveFile(wave);
    ASSERT_TRUE(waveFile.open(QIODevice::WriteOnly));
    waveFile.write("RIFF....WAVEfmt ");
    // Closing flushes the 16 bytes to disk before the form is given the path.
    waveFile.close();

    CMediaForm media;
    ASSERT_EQ(media.Form().Refresh(), 1);
    ASSERT_EQ(media.ChoosePictures(kMediaNotice, {source}), 1);
    ASSERT_TRUE(media.ChooseSound(1, wave)); // row 1: "성공", sound index 2
    media.sendPictures = true;
    media.sendSounds = true;
    media.SetDisplayValue(0, 1221); // a new language: a terminal would be asked to restart
    ASSERT_EQ(media.Form().OnApply(), 1);
    EXPECT_TRUE(m_prompter.asked.empty());

    const QImage sent(QString::fromStdString(m_stick.path(kVtFormsId, "default\\Vever\\GreenBG.png")));
    EXPECT_EQ(sent.size(), QSize(320, 240));
    EXPECT_EQ(QColor(sent.pixel(160, 120)), QColor(Qt::blue));
    EXPECT_EQ(vtfix::ReadRaw(m_stick.path(kVtFormsId, "default\\Vever\\Success.wav")),
              vtfix::Bytes({'R', 'I', 'F', 'F', '.', '.', '.', '.', 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    EXPECT_EQ(vtfix::Get32(Image(), kImageDisplay), 1221u);

    CNoticeForm notice;
    notice.lines = [] { return QStringList{QString::fromUtf8("공지"), QStringLiteral("B")}; };
    ASSERT_EQ(notice.Form().Refresh(), 1);
    ASSERT_EQ(notice.Form().OnApply(), 1);
    const vtfix::Bytes stored = vtfix::ReadEncrypted(m_stick.path(kVtFormsId, "db\\notice.db"));
    const QByteArray expected = QString::fromUtf8("공지\nB\n").toUtf8();
    // Each line ends in a newline, the last one too, and a zero byte follows. The two Hangul
    // syllables take 6 bytes, so the text is 6 + 1 + 1 + 1 = 9 bytes and the zero is at index 9.
    // This check keeps that index inside the buffer.
    ASSERT_GE(stored.size(), static_cast<size_t>(expected.size()) + 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data()), expected.size()), expected);
    EXPECT_EQ(stored[static_cast<size_t>(expected.size())], 0);
}

} // namespace
