// The set-up, network, door and input/output forms on a virtual terminal on a USB memory stick: read
// from its configuration image and written back into it; the notice, pictures and sounds go into
// the stick's files.
#include "DevConfigTestSupport.h"

#include "core/app/RemovableMounts.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorForm.h"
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

constexpr uint32_t kVtFormsId = 1700;
// Where the image keeps the blocks of these forms.
constexpr size_t kImageDisplay = 76, kImageRelay = 2116, kImageSerial = 2212, kImageInput = 2636, kImageOutput = 3468,
                 kImageDoor = 9996;

class VtFormsTest : public DevConfigFixture {
  protected:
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
        vtfix::WriteConfigImage(m_stick, kVtFormsId, 0, 1, image);
        const QString root = QString::fromStdString(m_stick.root());
        SetRemovableMountLister([root] {
            return std::vector<CRemovableMount>{{root, QString(), QString()}};
        });
        CDeviceRecord* vt = Add(kVtFormsId, 0);
        vt->nCommType = kLinkUsbMemory;
        vt->strMountPoint = QString::fromStdString(m_stick.root());
        ASSERT_EQ(ConnectInSession(vt), kConnectOk);
    }
    void TearDown() override {
        SetRemovableMountLister(nullptr);
        DevConfigFixture::TearDown();
    }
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
    EXPECT_EQ(vtfix::Get32(image, kImageOutput), 0u);
}

TEST_F(VtFormsTest, NoticePicturesAndSoundsGoIntoTheStickWithoutAQuestion) {
    QTemporaryDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString source = dir.filePath(QStringLiteral("notice.png"));
    ASSERT_TRUE(picture.save(source));
    const QString wave = dir.filePath(QStringLiteral("ok.wav"));
    QFile waveFile(wave);
    ASSERT_TRUE(waveFile.open(QIODevice::WriteOnly));
    waveFile.write("RIFF....WAVEfmt ");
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
    ASSERT_GE(stored.size(), static_cast<size_t>(expected.size()) + 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data()), expected.size()), expected);
    EXPECT_EQ(stored[static_cast<size_t>(expected.size())], 0);
}

} // namespace
