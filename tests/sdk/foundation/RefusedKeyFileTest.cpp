// A device-key file that is named but cannot be used leaves the SDK without keys: the flat calls
// that would speak or store under a key (an encrypted terminal link, the LAN search, a USB-memory
// stick, a secret under the built-in key) refuse with -322 and send or write nothing, where they
// went on with the built-in defaults before. Without a named file the defaults stay in use, and a
// usable file's keys are used.
#include "../support/FifoGuard.h"
#include "../vt/VtFixture.h"
#include "cipher/KeyConfig.h"
#include "cipher/SdkCipher.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace refusedkeys {

namespace fs = std::filesystem;

enum class KeyFile { NotNamed, Usable, Missing, ReadableByOthers, Malformed, Fifo };

struct KeyFileCase {
    KeyFile file;
    const char* name;
    bool refused;
};

std::string Hex(const uint8_t* bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

// A key file with the default keys' values: usable, it gives the keys the simulator speaks with.
std::string DefaultKeysText() {
    const SdkKeys k = PlaceholderSdkKeys();
    return "builtin_key = " + Hex(k.builtInKey) + "\nlan_passphrase = " + Hex(k.lanPassPhrase) +
           "\npacket_passphrase = " + Hex(k.packetPassPhrase) +
           "\nderivation_block = " + Hex(k.derivationBlock) + "\n";
}

portavia::sim::SimulatorConfig DefaultKeysSimConfig() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

// A loopback UDP socket standing where the LAN search broadcasts to.
struct LanListener {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    LanListener() {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
            port = ntohs(local.sin_port);
        }
    }
    ~LanListener() {
        if (fd >= 0)
            ::close(fd);
    }
    bool Received() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

class SdkWithKeyFile : public ::testing::TestWithParam<KeyFileCase> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/portavia-refused-keys-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ::unsetenv(kKeyConfigEnvironmentVariable);
        const std::string path = (dir / "sdk-keys.conf").string();
        switch (GetParam().file) {
        case KeyFile::NotNamed:
            SetKeyConfigPath("");
            break;
        case KeyFile::Usable:
        case KeyFile::ReadableByOthers:
            std::ofstream(path) << DefaultKeysText();
            ::chmod(path.c_str(), GetParam().file == KeyFile::Usable ? 0600 : 0644);
            SetKeyConfigPath(path);
            break;
        case KeyFile::Missing:
            SetKeyConfigPath(path);
            break;
        case KeyFile::Malformed:
            std::ofstream(path) << "builtin_key = 00\n";
            ::chmod(path.c_str(), 0600);
            SetKeyConfigPath(path);
            break;
        case KeyFile::Fifo:
            ASSERT_TRUE(sdktest::MakeFifo(path));
            fifos.push_back(path);
            SetKeyConfigPath(path);
            break;
        }
        ASSERT_TRUE(sdktest::ReturnsWithin(2000, fifos, [] { TQ_InitSDK(); }));
    }
    void TearDown() override {
        SetKeyConfigPath("");
        TQ_InitSDK();
        ResetLanSettings();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    std::vector<std::string> fifos;
};

TEST_P(SdkWithKeyFile, ARefusedFileLeavesNoKeysToSpeakOrStoreWith) {
    const bool refused = GetParam().refused;
    EXPECT_EQ(SdkKeysRefused(), refused);
    const int expected = refused ? TQ_ERR_KEYS_REFUSED : TQ_OK;

    // An encrypted link to a terminal that speaks the default keys.
    portavia::sim::TerminalSimulator sim(DefaultKeysSimConfig());
    sim.addTerminal(1);
    int handle = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &handle), TQ_OK);
    ASSERT_EQ(TQ_SetDeviceID(handle, 1, 1), TQ_OK);
    EXPECT_EQ(TQ_CheckSystemStatus(handle), expected);
    EXPECT_EQ(TQ_SetTime(handle, 1700000000), expected);
    if (refused) {
        EXPECT_TRUE(sim.frames().empty()) << "the terminal received a packet under the default keys";
    }
    // A plain link needs no packet key, but the lock password travels under the built-in key.
    ASSERT_EQ(TQ_SetDeviceID(handle, 1, 0), TQ_OK);
    sim.clearFrames();
    const uint8_t password[16] = {'1', '2', '3', '4'};
    const int passwordResult = TQ_EnableCommunication(handle, password);
    if (refused) {
        EXPECT_EQ(passwordResult, TQ_ERR_KEYS_REFUSED);
        EXPECT_TRUE(sim.frames().empty());
    }
    TQ_CloseSocket(handle);

    // A USB-memory stick with a virtual terminal.
    vtfix::Stick stick;
    stick.addTerminal(3);
    int stickHandle = -1;
    EXPECT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &stickHandle), expected);
    if (stickHandle >= 0) {
        TQ_CloseUSBMemory(stickHandle);
    }

    // The built-in key's ciphers, with nothing written on a refusal.
    uint8_t block[16] = {};
    EXPECT_EQ(EncryptWithBuiltInKey(block, block, 16), refused ? TQ_ERR_KEYS_REFUSED : 16);

    // The LAN search, broadcast to a loopback socket: on a refusal no datagram goes out.
    if (refused) {
        LanListener lan;
        ASSERT_NE(lan.port, 0);
        SetLanPort(lan.port);
        SetLanBroadcastAddress(htonl(INADDR_LOOPBACK));
        int udp = -1;
        ASSERT_EQ(TQ_OpenInternalUDP(&udp), TQ_OK);
        int count = -1;
        uint32_t ids[100];
        uint32_t types[100];
        uint32_t addresses[100];
        EXPECT_EQ(TQ_SearchDeviceInLAN(udp, &count, ids, types, addresses), TQ_ERR_KEYS_REFUSED);
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(lan.Received()) << "a search datagram went out under the default LAN key";
        TQ_CloseInternalUDP(udp);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyFiles, SdkWithKeyFile,
                         ::testing::Values(KeyFileCase{KeyFile::NotNamed, "NotNamed", false},
                                           KeyFileCase{KeyFile::Usable, "Usable", false},
                                           KeyFileCase{KeyFile::Missing, "Missing", true},
                                           KeyFileCase{KeyFile::ReadableByOthers, "ReadableByOthers", true},
                                           KeyFileCase{KeyFile::Malformed, "Malformed", true},
                                           KeyFileCase{KeyFile::Fifo, "Fifo", true}),
                         [](const ::testing::TestParamInfo<KeyFileCase>& info) { return info.param.name; });

} // namespace refusedkeys
