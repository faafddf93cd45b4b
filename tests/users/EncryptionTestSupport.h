// Shared set-up of the template-encryption tests: private data folder with the main and the local
// database, the SDK with its placeholder keys, a clean connection state and device maps, a scripted
// prompter that fails on an unexpected question, recorded pauses and pop-ups.
#pragma once

#include "cipher/KeyConfig.h"
#include "cipher/SdkCipher.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "tests/users/SimTerminalRecord.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "users/TemplateEncryption.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace enctest {

// What the program shows in the main window's pop-ups.
class PopupRecorder : public IMainFrameSink {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        // Keeps the duration beside the string ID so that a test can check both; the variants that
        // take a text drop their number.
        statusIds.emplace_back(stringId, milliseconds);
    }
    void ShowStatusMessage(const QString& text, int) override { statusTexts.push_back(text); }
    void ShowProgressById(int stringId, int percentage) override {
        progress.emplace_back(stringId, percentage);
    }
    void ShowProgress(const QString& text, int) override { progressTexts.push_back(text); }
    void HidePopups() override { ++hides; }
    void HideSplash(int) override {}

    std::vector<std::pair<int, int>> statusIds;
    QStringList statusTexts;
    QStringList progressTexts;
    std::vector<std::pair<int, int>> progress;
    int hides = 0;
};

// Gives the simulator the same placeholder keys that SetUp hands to the SDK. Both ends must hold
// equal keys, or neither could read what the other encrypts.
inline portavia::sim::SimulatorConfig SimConfigWithSdkKeys() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

inline int CountFrames(const portavia::sim::TerminalSimulator& sim, uint16_t command, int64_t terminalId) {
    // Fetched once, so that begin and end belong to the same container even if each call returns a
    // new one.
    const auto frames = sim.frames();
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [&](const portavia::sim::ReceivedFrame& f) {
            // Filters on the terminal as well as the command, so that several devices on one
            // simulator can be counted apart.
            return f.header.command == command && f.header.terminalId == terminalId;
        }));
}

// A key made from a short text, as the key dialog gives it.
inline TemplateKey KeyOf(const char* text) {
    // Zero-filled first: a text of three characters gives three bytes followed by zeros. The
    // terminator is not copied, and the text may not be longer than the key.
    TemplateKey key{};
    std::memcpy(key.data(), text, std::strlen(text));
    return key;
}

// The terminal's stored encryption block: switch and key as the terminal keeps it (protected).
inline std::vector<uint8_t> EncryptionBlock(int on, const TemplateKey& key) {
    // Byte 0 and byte 36 both hold the switch, bytes 1 to 32 the key encrypted with the built-in
    // key, and the rest stays 0.
    std::vector<uint8_t> block(48);
    block[0] = uint8_t(on);
    EncryptWithBuiltInKey(key.data(), block.data() + 1, 32, 32);
    block[36] = uint8_t(on);
    return block;
}

// Everything the encryption code reaches through globals is replaced in SetUp and put back in
// TearDown, because those globals outlive the single test. Tests work through ops and look at the
// result in the simulator, the databases and the recorded pop-ups, pauses and questions.
class EncryptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Has to be set before the databases are opened, since their path comes from the program
        // folder.
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(
            MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))));
        ASSERT_TRUE(OpenLocalDatabase());
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        ClearDevices();
        TemplateOptions() = CTemplateOptions();
        std::memcpy(theApp.m_szKeyProtectionKey, kDefaultKeyProtectionKey, 32);
        // A question without a scripted answer becomes a test failure that shows its text.
        prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected: " << question.toStdString();
        };
        // Pauses are noted and not waited for. The lambda holds this fixture, so TearDown must
        // take it out again.
        SetSleeper([this](int ms) { pauses.push_back(ms); });
        SetMainFrameSink(&popups);
        ops.requestMainWindowClose = [this] { ++closeRequests; };
        ops.InstallTemplateEncryption();
    }

    void TearDown() override {
        // An answer left over means that a question the test counted on was never asked.
        EXPECT_TRUE(prompter.Exhausted()) << "answers left unused";
        TQ_InitSDK();
        ClearDevices();
        // The services were installed from ops, a member of this fixture, so the global pointer is
        // cleared before that member is destroyed.
        SetTemplateServices(nullptr);
        TemplateOptions() = CTemplateOptions();
        SetMainFrameSink(nullptr);
        SetSleeper(nullptr);
        // Both databases are closed here, before m_dir removes the folder with their files.
        g_MainDatabase.Release();
        g_LocalDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    // Runs at both ends of a test, so it neither relies on the previous test having tidied up nor
    // leaves devices to the next. The session lives to the end of the function and so covers all
    // the writes to theApp below it.
    static void ClearDevices() {
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        const CDeviceSession session; // the link's device is written as a session does
        theApp.m_Connection = DefaultConnectionInfo();
        theApp.m_hSdk = -1;
        theApp.m_bConnected = 0;
        theApp.m_nCurrentRecordID = 0;
        theApp.m_nSavedDeviceID = 0;
        theApp.m_nSaveDepth = 0;
    }

    // A terminal of the simulator in g_DeviceMap, in a terminal state, with users 1 and 2.
    CDeviceRecord* AddTerminal(portavia::sim::TerminalSimulator& sim, uint16_t port, uint32_t id) {
        sim.addTerminal(id, 7);
        sim.with(id, [](portavia::sim::SimTerminal& t) {
            auto& users = t.state<portavia::sim::UserStore>().users;
            for (uint32_t user : {1u, 2u}) {
                portavia::sim::StoredUser stored;
                // Only the ID is written into the stored header; the users are there to be counted
                // or deleted, not compared.
                portavia::sim::putU32(stored.header.data(), user);
                users[user] = stored;
            }
            return 0;
        });
        return UsersAddSimTerminalRecord(id, port, 10);
    }

    static void SetEncryptionBlock(portavia::sim::TerminalSimulator& sim, uint32_t id, int on,
                                   const TemplateKey& key) {
        // Writes straight into the simulator's store. No command is sent for it, so the frame
        // counts of a test are not changed.
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_ENCRYPTION] = EncryptionBlock(on, key);
            return 0;
        });
    }

    static size_t UserCount(portavia::sim::TerminalSimulator& sim, uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::UserStore>().users.size();
        });
    }

    // Returns a copy of the state at this moment; call it again after a step to see what the step
    // changed.
    static portavia::sim::ProtectionState Protection(portavia::sim::TerminalSimulator& sim, uint32_t id) {
        return sim.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::ProtectionState>(); });
    }

    // Direct access to the main database's rows.
    std::vector<std::vector<std::string>> MainRows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        // A statement that cannot be prepared fails the test and gives no rows, so a caller that
        // indexes the result should check its size first.
        if (sqlite3_prepare_v2(g_MainDatabase.Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql;
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // SQLite's text pointer holds only until the next step, so the text is copied at
                // once. A null column becomes the word NULL, which keeps it apart from an empty
                // text.
                row.emplace_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    void MainExec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(g_MainDatabase.Handle(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        }
        // The message is allocated by SQLite and must go back through its own free, which accepts
        // null when there was no error.
        sqlite3_free(message);
    }

    // The SDK's current template key, seen through what it makes of a block of zeros.
    static std::vector<uint8_t> SdkCipherOfZeros() {
        // The key cannot be compared directly here, so equal ciphers of the same 32 zero bytes
        // stand for equal keys.
        std::vector<uint8_t> out(32);
        const uint8_t zeros[32] = {};
        TQ_EncryptTemplate(zeros, out.data(), 32);
        return out;
    }
    static std::vector<uint8_t> CipherOfZerosUnder(const TemplateKey& key) {
        // This replaces the SDK's current key and leaves the new one set. A test that wants to see
        // the key in use must call SdkCipherOfZeros before this method.
        TQ_SetKey(key.data());
        return SdkCipherOfZeros();
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    QTemporaryDir m_dir;
    CScriptedPrompter prompter;
    // Must stay below prompter: members are destroyed in reverse, so the scope ends while the
    // prompter it points to still exists.
    CScopedPrompter scopedPrompter{&prompter};
    PopupRecorder popups;
    std::vector<int> pauses;
    int closeRequests = 0;
    CTemplateEncryptionOps ops;
};

} // namespace enctest
