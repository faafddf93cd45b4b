// The kind-1 stream decoder and the camera frame handling, on bytes built from the device layouts.
#include "CyUsbCamera.h"
#include "EzUsbImage.h"
#include "ScannerTestSupport.h"
#include "SensorTables.h"
#include "Vx2Frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

using namespace scannertest;

namespace {

// Cuts a board line down to its first six bytes. EzUsbLineNumber must therefore decide from these
// alone and read no further.
std::vector<uint8_t> Header(uint8_t code, int number) {
    std::vector<uint8_t> line = BoardLine(code, number, 0);
    line.resize(6);
    return line;
}

// Three codes accept the number as it stands, 0xAB accepts just 1 and 2, and 0xC7 just 0. Any
// other pairing here gives -1. The value 4095 passes too, so the function does not limit numbers
// to the 304 lines of a frame.
TEST(EzUsbLineNumberTest, CodesDecideWhetherANumberCounts) {
    struct Case {
        uint8_t code;
        int number;
        int expected;
    };
    const Case cases[] = {
        {0x9D, 5, 5},  {0xB6, 300, 300}, {0xDA, 4095, 4095}, {0xAB, 1, 1},  {0xAB, 2, 2},  {0xAB, 3, -1},
        {0xAB, 0, -1}, {0xC7, 0, 0},     {0xC7, 1, -1},      {0x12, 7, -1}, {0x00, 0, -1},
    };
    for (const Case& c : cases) {
        // The code is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(EzUsbLineNumber(Header(c.code, c.number).data()), c.expected)
            << std::hex << int(c.code) << std::dec << " " << c.number;
    }
    std::vector<uint8_t> noSync = Header(0x9D, 5);
    // The code and number stay valid and only one of the bytes in front is spoiled, so the -1
    // comes from the broken sync.
    noSync[2] = 0x01;
    EXPECT_EQ(EzUsbLineNumber(noSync.data()), -1);
}

TEST(EzUsbStreamOffsetTest, SkipsToTheTopOfTheNextFrameInWholeBlocks) {
    EXPECT_EQ(EzUsbStreamOffset(300), 3136); // 4 x 786 = 3144, down to a multiple of 64
    EXPECT_EQ(EzUsbStreamOffset(304), 0);
    EXPECT_EQ(EzUsbStreamOffset(1), 303 * 786 / 64 * 64);
    EXPECT_EQ(EzUsbStreamOffset(0), -1);
    EXPECT_EQ(EzUsbStreamOffset(-1), -1);
    EXPECT_EQ(EzUsbStreamOffset(305), -1); // past the frame: no negative skip
}

// Words are stored low byte first: 0x0C40 becomes 0x40, 0x0C at bytes 2 and 3, and the next word
// follows at bytes 4 and 5. The last argument lands in byte 8.
TEST(EzUsbRequestBlockTest, LaysOutTheTenBytes) {
    const auto block = EzUsbRequestBlock(0xF5, 0x0C40, 0x0001, 0, 0);
    const uint8_t expected[10] = {0xF5, 0x00, 0x40, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(block.data(), expected, 10));
    EXPECT_EQ(EzUsbRequestBlock(0xF6, 64000, 0, 0, 1)[8], 1);
}

// A stream of lines first .. first + count - 1 (numbers wrap after 303), with `lead` bytes of the
// previous line's tail in front; each line's pixels carry its number.
std::vector<uint8_t> Stream(int first, int count, int lead) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> tail = BoardLine(CodeFor((first + 303) % 304), (first + 303) % 304, 9);
    AppendTransferred(stream, tail);
    // Keeps the last `lead` bytes of the tail, so `lead` must not exceed one transferred line of
    // 786 bytes.
    stream.erase(stream.begin(), stream.end() - lead);
    for (int i = 0; i < count; ++i) {
        const int m = (first + i) % 304;
        AppendTransferred(stream, BoardLine(CodeFor(m), m, static_cast<uint8_t>(m & 0xff)));
    }
    return stream;
}

TEST(EzUsbDecodeTest, FindsTheFirstCompleteLineBehindAPartialOne) {
    const std::vector<uint8_t> stream = Stream(0, 3, 100);
    EXPECT_EQ(FindEzUsbLine(stream.data(), static_cast<int>(stream.size())), 100);
    // A tail that starts on the line-end mark is not taken for a line start.
    const std::vector<uint8_t> atEnd = Stream(0, 3, 2 * (393 - 362));
    // One line is 393 bytes before transfer and doubles to 786, so the 31 bytes from position 362
    // on take up 62 in the stream. The search must step over them to the real line start.
    EXPECT_EQ(FindEzUsbLine(atEnd.data(), static_cast<int>(atEnd.size())), 2 * (393 - 362));
    std::vector<uint8_t> none(4000, 0x0f);
    EXPECT_EQ(FindEzUsbLine(none.data(), static_cast<int>(none.size())), -1);
    uint8_t image[280 * 320];
    // Without any line start the decoder returns 0. This call uses the overload that needs no
    // workspace from the caller.
    EXPECT_EQ(DecodeEzUsbImage(none.data(), static_cast<int>(none.size()), image), 0);
}

TEST(EzUsbDecodeTest, CopiesOnlyImageLinesInvertedIntoTheirRows) {
    std::vector<uint8_t> stream = Stream(0, 304, 40);
    stream.resize(kEzUsbDecodeBytes, 0);
    EzUsbWorkspace ws;
    uint8_t image[280 * 320];
    ASSERT_EQ(DecodeEzUsbImage(stream.data(), static_cast<int>(stream.size()), image, ws), 1);
    for (int m = 10; m <= 301; ++m) {
        EXPECT_EQ(ws.field[(301 - m) * 356 + 7], 255 - (m & 0xff)) << m;
    }
}

TEST(EzUsbDecodeTest, ALineWithoutNumberEndsTheImage) {
    std::vector<uint8_t> stream;
    for (int m = 0; m < 304; ++m) {
        // 0xAB may only carry the numbers 1 and 2.
        const uint8_t code = m == 150 ? 0xAB : CodeFor(m);
        AppendTransferred(stream, BoardLine(code, m, static_cast<uint8_t>(m & 0xff)));
    }
    stream.resize(kEzUsbDecodeBytes, 0);
    EzUsbWorkspace ws;
    uint8_t image[280 * 320];
    ASSERT_EQ(DecodeEzUsbImage(stream.data(), static_cast<int>(stream.size()), image, ws), 1);
    EXPECT_EQ(ws.field[(301 - 149) * 356], 255 - 149);
    for (int m = 150; m <= 301; ++m) {
        EXPECT_EQ(ws.field[(301 - m) * 356], 0) << m;
    }
}

TEST(EzUsbDecodeTest, AFrameWrapsFromLine303ToLine0) {
    // From line 290 on: 290..303, then 0..289 of the next frame.
    std::vector<uint8_t> stream = Stream(290, 304, 0);
    stream.resize(kEzUsbDecodeBytes, 0);
    EzUsbWorkspace ws;
    uint8_t image[280 * 320];
    ASSERT_EQ(DecodeEzUsbImage(stream.data(), static_cast<int>(stream.size()), image, ws), 1);
    EXPECT_EQ(ws.field[(301 - 20) * 356], 255 - 20);
    EXPECT_EQ(ws.field[(301 - 295) * 356], 255 - 295 % 256);
}

// Feeds pseudo-random bytes of several lengths to the decoder and cut-off real streams to the line
// search. Success or refusal are both fine; what counts is that neither leaves its buffer. The
// fixed seed makes each run use the same bytes.
TEST(EzUsbDecodeTest, ArbitraryBytesOfAnyLengthDecodeOrRefuseWithinTheirBounds) {
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat after a short period.
        return static_cast<uint8_t>(state >> 24);
    };
    EzUsbWorkspace ws;
    uint8_t image[280 * 320];
    // The lengths sit around the line size: nothing, one byte, one short of a line, one line, two
    // lines, the 1600-byte probe and 305 lines (305 x 786 = 239730).
    for (int n : {0, 1, 785, 786, 1572, 1600, 5000, 239730}) {
        // Exact-size buffers, so that a read past the end would land outside the allocation.
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (uint8_t& b : bytes) {
            b = next() % 3 == 0 ? 0xFF : next(); // plenty of sync-like nibbles
        }
        const int r = DecodeEzUsbImage(bytes.data(), n, image, ws);
        EXPECT_TRUE(r == 0 || r == 1);
        std::vector<uint8_t> stream = Stream(7, 3, 0);
        // The three lines make 2358 bytes. Shorter lengths cut them off, even in the middle of a
        // line; longer ones leave them whole.
        stream.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(stream.size()))));
        EXPECT_GE(FindEzUsbLine(stream.data(), static_cast<int>(stream.size())), -1);
    }
}

TEST(CorrectEzUsbImageTest, MapsTheFieldCentreAndLeavesNoSourceWhite) {
    std::vector<uint8_t> field(356 * 292, 77);
    std::vector<uint8_t> image(280 * 320);
    CorrectEzUsbImage(field.data(), image.data());
    // Every output pixel reads inside a uniform field: the field's value, never inverted.
    for (uint8_t v : image) {
        // In a uniform field any blend of neighbours is 77 again. An inverted pixel would show as
        // 178.
        ASSERT_EQ(v, 77);
    }
}

// A board port that replays a stream and records the requests.
class RecordingPort : public EzUsbPort {
  public:
    explicit RecordingPort(std::vector<uint8_t> stream) : stream_(std::move(stream)) {}
    // Stores the ten bytes and plays the board's part for two codes: 0xF6 announces how much the
    // next bulk read may return, and 0xF5 moves the read position forward.
    bool VendorRequest(const uint8_t* block) override {
        blocks.emplace_back(block, block + 10);
        const int value = block[2] | block[3] << 8;
        if (block[0] == 0xF6) {
            pending_ = value;
        }
        if (block[0] == 0xF5) {
            // The skip is 32 bits wide, with its upper half in bytes 4 and 5. The words 0x0C40 and
            // 0x0001 together skip 0x10C40 = 68672 bytes.
            position_ += static_cast<size_t>(value | (block[4] | block[5] << 8) << 16);
        }
        return true;
    }
    // Returns no more than was announced and then clears that amount, so a read without its own
    // 0xF6 request gets 0 bytes. The stream repeats from its start, as a running sensor would keep
    // sending frames.
    int BulkRead(uint8_t* buffer, int length) override {
        const int n = std::min(length, pending_);
        for (int i = 0; i < n; ++i) {
            buffer[i] = stream_[(position_ + i) % stream_.size()];
        }
        position_ += static_cast<size_t>(n);
        reads.push_back(n);
        pending_ = 0;
        return n;
    }
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int> reads;

  private:
    std::vector<uint8_t> stream_;
    size_t position_ = 0;
    int pending_ = 0;
};

TEST(ReadEzUsbImageTest, ProbesSkipsAndReadsFourChunks) {
    // The stream starts inside line 299, so the first complete line is 300.
    std::vector<uint8_t> frame;
    for (int m = 0; m < 304; ++m) {
        AppendTransferred(frame, BoardLine(CodeFor(m), m, static_cast<uint8_t>(m & 0xff)));
    }
    std::rotate(frame.begin(), frame.begin() + 299 * 786 + 300, frame.end());
    RecordingPort port(frame);
    EzUsbWorkspace ws;
    std::vector<uint8_t> image(280 * 320);
    ASSERT_EQ(ReadEzUsbImage(port, image.data(), ws), 1);
    std::vector<uint8_t> codes;
    for (const auto& b : port.blocks) {
        codes.push_back(b[0]);
    }
    // 0xF1 brackets the transfer, with value 1 at the start and 0 at the end. Between them come
    // the probe, the skip and four announced chunks, 256000 bytes in all against 238944 for one
    // frame.
    const std::vector<uint8_t> expected = {0xF1, 0xF6, 0xF5, 0xF6, 0xF6, 0xF6, 0xF6, 0xF1};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(port.blocks[0][2], 1);
    EXPECT_EQ(port.blocks[1][2] | port.blocks[1][3] << 8, 1600);
    EXPECT_EQ(port.blocks[2][2] | port.blocks[2][3] << 8, 3136);
    EXPECT_EQ(port.blocks[3][2] | port.blocks[3][3] << 8, 64000);
    EXPECT_EQ(port.blocks[7][2], 0);
    EXPECT_EQ(port.reads, (std::vector<int>{1600, 64000, 64000, 64000, 64000}));
    EXPECT_EQ(ws.field[(301 - 100) * 356 + 3], 255 - 100);
}

// The counter is in the first four bytes, high byte first, and the signature follows from byte 4.
// Changing byte 7 alone makes the trailer invalid.
TEST(Vx2FrameTest, TrailerAndCounter) {
    uint8_t trailer[64] = {0x01, 0x02, 0x03, 0x04, 'H', 'V', '7', '1', '3', '1'};
    EXPECT_TRUE(Vx2TrailerValid(trailer));
    EXPECT_EQ(Vx2FrameCounter(trailer), 0x01020304u);
    trailer[7] = 'X';
    EXPECT_FALSE(Vx2TrailerValid(trailer));
}

TEST(Vx2FrameTest, RevisionZeroFrameIsRebuiltFromAlternatingBlocks) {
    constexpr int kBytes = 64 * 8;
    std::vector<uint8_t> frame(kBytes);
    for (int i = 0; i < kBytes; ++i) {
        // The block number in the upper part tells the blocks apart, and the remainder by 13 shows
        // a shift within one. The largest value is 7 x 16 + 12 = 124, so nothing overflows.
        frame[i] = static_cast<uint8_t>(i / 64 * 16 + i % 13);
    }
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    for (int b = 0; b < kBytes / 64; ++b) {
        // Even blocks go to the first buffer and odd ones to the second, four blocks of 64 bytes
        // each.
        auto& to = b % 2 == 0 ? first : second;
        to.insert(to.end(), frame.begin() + b * 64, frame.begin() + (b + 1) * 64);
    }
    const uint8_t trailer[6] = {0, 0, 0, 9, 'H', 'V'};
    // Only the first buffer carries the trailer, behind its 256 pixel bytes. The second ends with
    // its pixels, so the assembly must not look for a trailer there.
    first.insert(first.end(), trailer, trailer + 6);
    first.resize(kBytes / 2 + 64, 0);
    std::vector<uint8_t> out(kBytes + 64);
    AssembleVx2Frame(first.data(), second.data(), kBytes, out.data());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin()));
    EXPECT_EQ(Vx2FrameCounter(out.data() + kBytes), 9u);
}

TEST(CorrectVX2FrameTest, StretchesRowsMirrorsColumnsAndInvertsGrey) {
    std::vector<uint8_t> frame(640 * 480 + 64);
    std::vector<uint8_t> image(288 * 320);
    // Pixels that hold their row number.
    for (int r = 0; r < 480; ++r) {
        // With equal pixels along a row, mirroring and blending of columns cannot change the
        // value, so just the row mapping is tested.
        std::memset(frame.data() + r * 640, r & 0xff, 640);
    }
    CorrectVX2Frame(frame.data(), image.data());
    EXPECT_EQ(image[319 * 288 + 100], 255 - (435 & 0xff)); // row 319 reads row 435 (fy 0)
    EXPECT_EQ(image[0], 255);                              // row 0 reads row 0
    // Pixels that hold their column number.
    for (int r = 0; r < 480; ++r) {
        for (int x = 0; x < 640; ++x) {
            frame[r * 640 + x] = static_cast<uint8_t>(x & 0xff);
        }
    }
    CorrectVX2Frame(frame.data(), image.data());
    // Column 0 reads 579 and 580 at 3/16, column 287 reads 62 and 63 at 10/16.
    EXPECT_EQ(image[0], 255 - ((67 * 13 + 68 * 3) >> 4));
    // The weights are sixteenths and the sum is cut, not rounded: (62 x 6 + 63 x 10) >> 4 = 1002
    // >> 4 = 62, which inverts to 193. The right edge reads low columns, which shows the
    // mirroring.
    EXPECT_EQ(image[287], 255 - ((62 * 6 + 63 * 10) >> 4));
}

// A camera port that records the control requests and answers with a fixed revision.
class ScriptedCameraPort : public CameraPort {
  public:
    // The log belongs to the caller and must outlive the port. It is shared so that the requests
    // can still be read when the port is gone.
    ScriptedCameraPort(uint16_t vendor, uint16_t product, std::vector<uint8_t>* log, uint8_t revision)
        : vendor_(vendor), product_(product), log_(log), revision_(revision) {}
    uint16_t VendorId() const override { return vendor_; }
    uint16_t ProductId() const override { return product_; }
    std::string Identifier() const override { return "port"; }
    // Each outgoing request must use the same value, index and timeout. Only the 0xD4 payload is
    // kept, and returning the full length reports success.
    int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length,
                   int timeoutMs) override {
        EXPECT_EQ(value, 1);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(timeoutMs, 1000);
        log_->push_back(request);
        if (request == 0xD4) {
            window.assign(data, data + length);
        }
        return length;
    }
    int ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length, int) override {
        EXPECT_EQ(value, 2);
        EXPECT_EQ(index, 8);
        log_->push_back(request);
        data[0] = revision_;
        return length;
    }
    // Both bulk reads report failure, so this port serves for opening a camera but not for taking
    // frames.
    int BulkIn(uint8_t*, int, int) override { return -1; }
    void BulkInPair(uint8_t*, int, int* a, uint8_t*, int, int* b, int) override { *a = *b = -1; }
    std::vector<uint8_t> window;

  private:
    uint16_t vendor_;
    uint16_t product_;
    std::vector<uint8_t>* log_;
    uint8_t revision_;
};

class OneCameraBus : public CameraBus {
  public:
    OneCameraBus(uint16_t vendor, uint16_t product, uint8_t revision)
        : vendor_(vendor), product_(product), revision_(revision) {}
    int CameraCount() override { return 1; }
    std::string CameraIdentifier(int) override { return "port"; }
    std::unique_ptr<CameraPort> OpenCamera(int index) override {
        if (index != 0) {
            return nullptr;
        }
        auto port = std::make_unique<ScriptedCameraPort>(vendor_, product_, &log, revision_);
        // The caller owns the port, so `last` is valid only as long as the camera keeps it.
        last = port.get();
        return port;
    }
    std::vector<uint8_t> log;
    ScriptedCameraPort* last = nullptr;

  private:
    uint16_t vendor_;
    uint16_t product_;
    uint8_t revision_;
};

// Reads and writes go into one log, so the expected list fixes their order across both directions.
// The revision read from the port changes only the exposure in the final 0xD4 request.
TEST(CyUsbCameraTest, OpenRunsTheStartUpSequenceWithTheRevisionsExposure) {
    for (uint8_t revision : {0, 1}) {
        OneCameraBus bus(0x1111, 0x2222, revision);
        CCyUsbCamera camera(bus, 0x1111, 0x2222);
        ASSERT_EQ(camera.OpenCamera(0), 1);
        const std::vector<uint8_t> expected = {0xD3, 0xCD, 0xC2, 0xD1, 0xCB, 0xCB,
                                               0xC3, 0xC3, 0xC3, 0xC3, 0xD4};
        EXPECT_EQ(bus.log, expected);
        const int exposure = revision == 1 ? 600000 : 200000;
        // Numbers are sent high byte first: 0x0280 is 640, 0x01E0 is 480, and the exposure takes
        // three bytes. 600000 becomes 09 27 C0 and 200000 becomes 03 0D 40.
        const std::vector<uint8_t> window = {0,
                                             0,
                                             0,
                                             0,
                                             0x02,
                                             0x80,
                                             0x01,
                                             0xE0,
                                             static_cast<uint8_t>(exposure >> 16),
                                             static_cast<uint8_t>(exposure >> 8),
                                             static_cast<uint8_t>(exposure),
                                             1};
        EXPECT_EQ(bus.last->window, window);
        EXPECT_EQ(camera.OpenCamera(1), 0); // beyond the count
    }
}

// The product differs by one from what the camera object was built for. The empty log shows that
// the identity is checked before any request is sent to the device.
TEST(CyUsbCameraTest, ACameraWithAnotherUsbIdentityIsRefused) {
    OneCameraBus bus(0x1111, 0x2223, 0);
    CCyUsbCamera camera(bus, 0x1111, 0x2222);
    EXPECT_EQ(camera.OpenCamera(0), 0);
    EXPECT_FALSE(camera.IsOpen());
    EXPECT_TRUE(bus.log.empty());
}

} // namespace
