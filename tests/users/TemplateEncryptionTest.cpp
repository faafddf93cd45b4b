// Template encryption against the SQLite files and simulated terminals: the key row, the switch,
// re-encryption with its transaction, the terminals' setting and the check at connection.
#include "EncryptionTestSupport.h"

#include "core/app/DeviceSession.h"
#include "tests/common/DeviceLockProbe.h"
#include "users/TemplateCrypto.h"
#include "tests/common/SessionHelpers.h"
#include "tests/users/WorkerHoldsDevice.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>

using namespace enctest;
using portavia::sim::TerminalSimulator;

namespace {

// Command numbers used both to count frames in the simulator's record and to choose which commands
// it refuses.
constexpr uint16_t kDeleteUser = 33;
constexpr uint16_t kWriteConfig = 49;

// Byte i is seed + 7 * i, cut to 8 bits: seed 1 gives 1, 8, 15 and, at i = 37, 260 - 256 = 4.
// Seeds that differ give templates that differ at each byte, so swapped rows or slots show up.
std::array<uint8_t, kStoredTemplateSize> PlainTemplate(uint8_t seed) {
    std::array<uint8_t, kStoredTemplateSize> bytes{};
    for (int i = 0; i < kStoredTemplateSize; ++i) {
        bytes[size_t(i)] = uint8_t(seed + i * 7);
    }
    return bytes;
}

std::string Hex(const uint8_t* bytes, int length) {
    return BytesToHex(bytes, length).toStdString();
}

// Computes the expected column text with the SDK itself. The key given here stays set in the SDK
// after the return; the switching-on test uses that when it encrypts the same template again for
// its checksum.
std::string EncryptedHex(const std::array<uint8_t, kStoredTemplateSize>& plain, const TemplateKey& key) {
    std::array<uint8_t, kStoredTemplateSize> out{};
    TQ_SetKey(key.data());
    TQ_EncryptTemplate(plain.data(), out.data(), kStoredTemplateSize);
    return Hex(out.data(), kStoredTemplateSize);
}

namespace {

// A timer on the window's thread that stores a row of its own every millisecond while it runs,
// counting its tries and the writes that reported success.
class WindowWrites {
  public:
    WindowWrites() {
        m_timer.setInterval(1);
        // The timer fires only while its thread processes events. Tries therefore go up during an
        // operation only if that operation lets the window's events through.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            static const char kInsert[] =
                "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES (?, 'written')";
            // Numbering the names keeps the rows apart, so the stored rows can be counted against
            // the reported successes.
            const QString name = QStringLiteral("probe%1").arg(++tries);
            // Adds 1 for a success and 0 otherwise. A write that is refused is allowed and not
            // counted; what the tests look for is a reported success whose row is gone.
            reportedStored += DbExecute(TABLE_SERVEROPTION, kInsert, int(sizeof kInsert - 1), {name}) == kDbOk;
        });
        m_timer.start();
    }
    // Has to run before the rows are counted, so that no further write comes between the count and
    // the comparison.
    void Stop() { m_timer.stop(); }

    int tries = 0;
    int reportedStored = 0;

  private:
    QTimer m_timer;
};

} // namespace

class TemplateEncryption : public EncryptionTest {
  protected:
    // Users 1..count with a plain template in slot 1 (and slot 3 for user 2), flag 0.
    void AddPlainRows(int count) {
        for (int user = 1; user <= count; ++user) {
            const auto plain = PlainTemplate(uint8_t(user));
            // For the other users slot 3 is an empty string, which lets the tests check that
            // re-encryption leaves empty slots empty.
            const std::string slot3 = user == 2 ? Hex(PlainTemplate(99).data(), kStoredTemplateSize) : "";
            // The duress flag is 1 for odd users and 0 for even ones, so a rewrite that loses or
            // levels the flags is noticed. The checksum of slot 1 is stored as its low 16 bits.
            MainExec(
                "INSERT INTO tb_template (nUserID, template1, template1duress, template1cs, template2, "
                "template3, template3duress, template3cs, template4, template5, bUsingEncryption) VALUES (" +
                std::to_string(user) + ", '" + Hex(plain.data(), kStoredTemplateSize) + "', " +
                std::to_string(user % 2) + ", " +
                std::to_string(TemplateChecksum(plain.data(), kStoredTemplateSize) & 0xFFFF) + ", '', '" +
                slot3 + "', 1, 0, '', '', 0)");
        }
    }

    // Tests address these columns by index: 1 to 3 are the first template, its duress flag and its
    // checksum, 4 and 5 the second and third templates, 7 the row's encryption flag. A change to
    // the column order has to be carried into them.
    std::vector<std::vector<std::string>> TemplateRows() {
        return MainRows(
            "SELECT nUserID, template1, template1duress, template1cs, template2, template3, template3cs, "
            "bUsingEncryption FROM tb_template ORDER BY nUserID");
    }
    std::vector<std::vector<std::string>> KeyRows() {
        return MainRows("SELECT strEncryptKey, bUsingEncryption FROM tb_templatekey");
    }

    // A backup copy of `users` rows as a change that failed leaves it in the local database, and the
    // store it was taken from as the failed change left it (every row rewritten). A third of the IDs
    // lie above 2,147,483,647 (stored as negative values). Gives the backup's rows.
    std::vector<std::vector<std::string>> StoreBackupOfAFailedChange(int users) {
        // The recursive query counts from 1 to users, so thousands of rows are made by a single
        // statement.
        const std::string ids = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(users) + ") ";
        // Row 3 gets 3 - 2147483648 = -2147483645, which is 2147483651 when read as an unsigned
        // 32-bit ID. Rows 1 and 2 keep their own number.
        const std::string id = "CASE WHEN i % 3 = 0 THEN i - 2147483648 ELSE i END";
        // The store gets zero templates with checksum 7 and flag 1 throughout. The copy below has
        // random templates, so a row that was not restored can be told from one that was.
        MainExec(ids +
                 "INSERT INTO tb_template (nUserID, template1, template1cs, template1duress, template2, "
                 "template2cs, bUsingEncryption) SELECT " +
                 id + ", lower(hex(zeroblob(384))), 7, 0, lower(hex(zeroblob(384))), 7, 1 FROM n");
        // Values vary by row so that mixed-up rows show: row 4 has an empty second template,
        // duress flag 0 and encryption flag 0, while row 5 has a second template and both flags 1.
        LocalExec(ids +
                  "INSERT INTO tb_templatebackup (nUserID, template1, template1cs, template1duress, "
                  "template2, template2cs, template2duress, template3, template4, template5, "
                  "bUsingEncryption) SELECT " +
                  id +
                  ", lower(hex(randomblob(384))), i % 65536, i % 2, CASE WHEN i % 4 = 0 THEN '' ELSE "
                  "lower(hex(randomblob(384))) END, i % 1000, 0, '', '', '', i % 2 FROM n");
        // The templates are random, so reading them back is how the test learns what a restore
        // must give.
        return LocalRows(kRestoredColumns + std::string(" FROM tb_templatebackup ORDER BY nUserID"));
    }
    // The columns a restore writes back, as stored.
    static constexpr char kRestoredColumns[] =
        "SELECT nUserID, template1, template1cs, template1duress, template2, template2cs, bUsingEncryption";
    // Reads the same columns in the same order as BackupRows, so the two results can be compared
    // row by row.
    std::vector<std::vector<std::string>> RestoredRows() {
        return MainRows(kRestoredColumns + std::string(" FROM tb_template ORDER BY nUserID"));
    }
    std::vector<std::vector<std::string>> BackupRows() {
        return LocalRows(kRestoredColumns + std::string(" FROM tb_templatebackup ORDER BY nUserID"));
    }

    // The local database's rows and statements, as MainRows and MainExec.
    std::vector<std::vector<std::string>> LocalRows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        // A statement that does not prepare, for instance because its table was dropped, fails the
        // test and gives no rows.
        if (sqlite3_prepare_v2(g_LocalDatabase.Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql;
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // An SQL NULL becomes the word NULL, which keeps it apart from an empty template
                // text.
                row.emplace_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    void LocalExec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(g_LocalDatabase.Handle(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        }
        // The message stays null when the statement succeeds; sqlite3_free accepts that and does
        // nothing.
        sqlite3_free(message);
    }

    // Start-up as the program does it: switch, then key.
    void StartUp() {
        TemplateOptions().ReadTemplateEncryptionOption();
        ops.LoadTemplateKey();
    }
};

TEST_F(TemplateEncryption, ProtectionUsesTheProtectionKeyWithoutSwitchingTheSdkKey) {
    CTemplateOptions& options = TemplateOptions();
    options.pendingTemplateKey = KeyOf("pending key");
    TQ_SetKey(options.pendingTemplateKey.data());
    // The SDK's key is compared through the cipher it makes of zeros: the same cipher before and
    // after means the same key.
    const auto before = SdkCipherOfZeros();

    uint8_t protectedKey[32] = {};
    ops.ProtectTemplateKey(protectedKey);
    EXPECT_EQ(SdkCipherOfZeros(), before) << "the SDK's key stays the pending key";

    // The same bytes as the SDK's template cipher under the protection key.
    uint8_t expected[32] = {};
    // This changes the SDK's key, so it comes after the check that ProtectTemplateKey left that
    // key alone.
    TQ_SetKey(reinterpret_cast<const uint8_t*>(kDefaultKeyProtectionKey));
    TQ_EncryptTemplate(options.pendingTemplateKey.data(), expected, 32);
    EXPECT_EQ(Hex(protectedKey, 32), Hex(expected, 32));

    // The pending key is wiped first, so the value found after UnprotectTemplateKey can come only
    // from the protected bytes. The SDK gets the wiped key too and must still hold it afterwards.
    options.pendingTemplateKey.fill(0);
    TQ_SetKey(options.pendingTemplateKey.data());
    ops.UnprotectTemplateKey(protectedKey);
    EXPECT_EQ(options.pendingTemplateKey, KeyOf("pending key"));
    EXPECT_EQ(SdkCipherOfZeros(), CipherOfZerosUnder(TemplateKey{}));
}

TEST_F(TemplateEncryption, WithoutAKeyRowTheZeroKeyIsStoredAndReadBackAtTheNextStart) {
    StartUp();
    const auto rows = KeyRows();
    ASSERT_EQ(rows.size(), 1u);
    uint8_t expected[32] = {};
    const TemplateKey zero{};
    TQ_SetKey(reinterpret_cast<const uint8_t*>(kDefaultKeyProtectionKey));
    TQ_EncryptTemplate(zero.data(), expected, 32);
    // The row holds the key enciphered under the protection key, not the key itself.
    EXPECT_EQ(rows[0][0], Hex(expected, 32));
    EXPECT_EQ(rows[0][1], "0");

    // Next start, with other values in memory.
    TemplateOptions().pendingTemplateKey = KeyOf("stale");
    // Stale values in memory make sure that the second start reads the row instead of finding the
    // right values already there.
    TemplateOptions().templateKey = KeyOf("stale");
    TemplateOptions().bTemplateEncryption = 1;
    StartUp();
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, zero);
    EXPECT_EQ(TemplateOptions().templateKey, zero);
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 0);
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 0);
    // The second start reuses the row and does not add another.
    EXPECT_EQ(KeyRows().size(), 1u);
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(TemplateEncryption, AStoredKeyAndSwitchAreLoadedAndHandedToTheSdk) {
    TemplateOptions().pendingTemplateKey = KeyOf("secret-31-characters-long-key!!");
    TemplateOptions().bTemplateEncryption = 1;
    ASSERT_EQ(ops.SaveTemplateKey(), 1);
    // Replacing the options stands for a new process. InstallTemplateEncryption follows the
    // replacement and comes before StartUp, an order the switching-on test keeps as well.
    TemplateOptions() = CTemplateOptions();
    ops.InstallTemplateEncryption();
    // The SDK is given another key, so the one found in it below must have been handed over by
    // StartUp.
    TQ_SetKey(TemplateKey{}.data());

    StartUp();
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    EXPECT_EQ(TemplateOptions().templateKey, KeyOf("secret-31-characters-long-key!!"));
    const auto inSdk = SdkCipherOfZeros();
    EXPECT_EQ(inSdk, CipherOfZerosUnder(KeyOf("secret-31-characters-long-key!!")));
    // A table that cannot be read costs pauses, as the next test shows; here the first read
    // succeeds and none is taken.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(TemplateEncryption, AnUnreadableKeyTableEndsTheProgram) {
    MainExec("DROP TABLE tb_templatekey");
    // Switch and key are set to values that a failed read must leave alone; the checks below look
    // for both.
    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().pendingTemplateKey = KeyOf("kept");
    prompter.AnswerMessage(IDOK);
    TemplateOptions().ReadTemplateEncryptionOption();
    // Two pauses of 100 are taken before the read is given up, the message shown and the program
    // asked to close.
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, LoadString(4526));
    EXPECT_EQ(closeRequests, 1);

    prompter.AnswerMessage(IDOK);
    ops.LoadTemplateKey();
    EXPECT_EQ(prompter.asked.back().text, LoadString(4519));
    // The key is read on its own and fails on its own: it shows message 4519 instead of 4526 and
    // asks for the close a second time.
    EXPECT_EQ(closeRequests, 2);
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, KeyOf("kept"));
}

TEST_F(TemplateEncryption, ApplyWithoutAChangeDoesNothing) {
    StartUp();
    AddPlainRows(2);
    const auto rows = TemplateRows();
    ops.ApplyTemplateEncryption();
    EXPECT_EQ(TemplateRows(), rows);
    // Without a status text or any progress, the call has returned before starting on rows or
    // terminals.
    EXPECT_TRUE(popups.statusIds.empty());
    EXPECT_TRUE(popups.progress.empty());
}

TEST_F(TemplateEncryption, ThePropagationPutsBackTheShownDeviceNotTheOneAWorkerHeld) {
    StartUp();
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* shown = AddTerminal(sim, port, 1);
    CDeviceRecord* other = AddTerminal(sim, port, 2);
    // Both terminals start switched off, so the run has to go through both and make each of them
    // current in turn.
    SetEncryptionBlock(sim, 1, 0, TemplateKey{});
    SetEncryptionBlock(sim, 2, 0, TemplateKey{});
    ASSERT_EQ(ConnectInSession(shown), kConnectOk);
    TemplateOptions().bTemplateEncryption = 1;
    // While the change runs, a worker holds the other terminal. The run must end with the window's
    // own device, number 1, as its current one again, not with the device the worker had.
    RunWhileAWorkerHolds(other, [&] { ops.ApplyTemplateEncryption(); });
    EXPECT_TRUE(Protection(sim, 2).on) << "the run switched the terminals";
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, 1u);
}

TEST_F(TemplateEncryption, SwitchingOnReEncryptsEveryRowAndFixesOnlyTheTerminalThatDiffers) {
    StartUp();
    AddPlainRows(3);
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    AddTerminal(sim, port, 1);
    AddTerminal(sim, port, 2);
    SetEncryptionBlock(sim, 1, 0, TemplateKey{});
    SetEncryptionBlock(sim, 2, 1, TemplateKey{}); // already on, with the installation's zero key

    TemplateOptions().bTemplateEncryption = 1;
    ops.ApplyTemplateEncryption();

    const TemplateKey zero{};
    const auto rows = TemplateRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int user = 1; user <= 3; ++user) {
        const auto& row = rows[size_t(user - 1)];
        const auto plain = PlainTemplate(uint8_t(user));
        EXPECT_EQ(row[1], EncryptedHex(plain, zero)) << user;
        EXPECT_EQ(row[2], std::to_string(user % 2)) << "duress flag kept";
        // Encrypts once more under the key EncryptedHex has just set. The stored checksum is that
        // of the encrypted bytes, again cut to 16 bits, and not that of the plain template.
        std::array<uint8_t, kStoredTemplateSize> stored{};
        TQ_EncryptTemplate(plain.data(), stored.data(), kStoredTemplateSize);
        EXPECT_EQ(row[3], std::to_string(TemplateChecksum(stored.data(), kStoredTemplateSize) & 0xFFFF));
        EXPECT_EQ(row[4], "") << "an empty slot stays empty";
        EXPECT_EQ(row[7], "1");
    }
    // Row index 1 is user 2, the one user with a third template.
    EXPECT_EQ(rows[1][5], EncryptedHex(PlainTemplate(99), zero));
    EXPECT_EQ(KeyRows()[0][1], "1");
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    ASSERT_FALSE(popups.progress.empty());
    EXPECT_EQ(popups.progress.back(), std::make_pair(2214, 100));
    EXPECT_EQ(popups.statusIds.back(), std::make_pair(2226, 2000));

    // Terminal 1 loses its users when its setting is changed, while terminal 2 matches already and
    // keeps both of its own. The frame counts confirm that terminal 2 got neither a deletion nor a
    // configuration write.
    EXPECT_EQ(UserCount(sim, 1), 0u);
    EXPECT_TRUE(Protection(sim, 1).on);
    EXPECT_EQ(Protection(sim, 1).templateKey, zero);
    EXPECT_EQ(UserCount(sim, 2), 2u);
    EXPECT_EQ(CountFrames(sim, kDeleteUser, 2), 0);
    EXPECT_EQ(CountFrames(sim, kWriteConfig, 2), 0);
    // The progress pop-up counts the terminals done (it stays up, with its cancel, throughout).
    EXPECT_EQ(popups.progressTexts, QStringList({QStringLiteral("장치에 템플릿 암호화 적용 중 (0/2)"),
                                                 QStringLiteral("장치에 템플릿 암호화 적용 중 (1/2)")}));

    // The stored rows decrypt to the plain templates under the key the next start loads.
    TemplateOptions() = CTemplateOptions();
    ops.InstallTemplateEncryption();
    StartUp();
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);
}

TEST_F(TemplateEncryption, AKeyChangeRewritesEveryTerminalAndTheStoredRows) {
    StartUp();
    // Switch and applied state are both on and the key row is saved, so the new key set below is
    // the one difference left to apply.
    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().bAppliedEncryption = 1;
    ASSERT_EQ(ops.SaveTemplateKey(), 1);
    // These rows carry flag 0 although encryption is on. They are expected to end as the plain
    // template encrypted once under the new key, so the row's own flag decides whether it is
    // decrypted first.
    AddPlainRows(2);
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    AddTerminal(sim, port, 1);
    AddTerminal(sim, port, 2);
    const TemplateKey newKey = KeyOf("new key");
    SetEncryptionBlock(sim, 1, 1, TemplateKey{});
    SetEncryptionBlock(sim, 2, 1, newKey); // holds the new key already

    TemplateOptions().pendingTemplateKey = newKey;
    ops.ApplyTemplateEncryption();

    for (uint32_t id : {1u, 2u}) {
        // Terminal 2 loses its users too, although it held the new key from the start: a key
        // change rewrites terminals that match, unlike switching on.
        EXPECT_EQ(UserCount(sim, id), 0u) << id;
        EXPECT_EQ(Protection(sim, id).templateKey, newKey) << id;
    }
    EXPECT_EQ(TemplateRows()[0][1], EncryptedHex(PlainTemplate(1), newKey));
    EXPECT_EQ(TemplateOptions().templateKey, newKey);
    EXPECT_EQ(SdkCipherOfZeros(), CipherOfZerosUnder(newKey));
}

TEST_F(TemplateEncryption, AFailureAtTheThirdRowLeavesRowsKeyRowAndMemoryAsTheyWere) {
    StartUp();
    AddPlainRows(4);
    MainExec("UPDATE tb_template SET bUsingEncryption=1 WHERE nUserID=4"); // a row marked as encrypted
    // Users 1 and 2 pass before the trigger stops user 3. RAISE(ABORT) undoes the failing
    // statement alone and leaves the transaction open, so the earlier updates are gone only if the
    // program rolls back.
    MainExec("CREATE TRIGGER fail_third BEFORE UPDATE ON tb_template WHEN NEW.nUserID=3 AND "
             "NEW.bUsingEncryption=1 BEGIN SELECT RAISE(ABORT, 'injected'); END");
    const auto rowsBefore = TemplateRows();
    const auto keyBefore = KeyRows();
    TerminalSimulator sim(SimConfigWithSdkKeys());
    AddTerminal(sim, sim.listenTcp(), 1);

    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().pendingTemplateKey = KeyOf("never stored");
    prompter.AnswerMessage(IDOK);
    ops.ApplyTemplateEncryption();

    EXPECT_EQ(prompter.asked[0].text, LoadString(2218));
    EXPECT_EQ(TemplateRows(), rowsBefore);
    EXPECT_EQ(KeyRows(), keyBefore);
    // Switch and pending key return to the values in force before the call, so memory again agrees
    // with the key row. The SDK's key is checked for the same reason.
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 0);
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, TemplateKey{});
    EXPECT_EQ(SdkCipherOfZeros(), CipherOfZerosUnder(TemplateKey{}));
    // Terminals come after the store: when the rows cannot be rewritten, none of them is sent the
    // new setting.
    EXPECT_EQ(sim.frames().size(), 0u) << "no terminal is touched";
}

// A timer of the window that writes into the main database while the store is rewritten (from the
// clearing of an earlier run's backup copy on), and the rewrite then fails at its third row: each
// write that reported success is still stored afterwards (one that joined the rewrite's transaction
// would be rolled back with it, silently).
TEST_F(TemplateEncryption, AWindowWriteDuringTheRewriteIsNeverRolledBackWithIt) {
    StartUp();
    AddPlainRows(4);
    MainExec("CREATE TRIGGER fail_third BEFORE UPDATE ON tb_template WHEN NEW.nUserID=3 AND "
             "NEW.bUsingEncryption=1 BEGIN SELECT RAISE(ABORT, 'injected'); END");
    ASSERT_TRUE(
        g_LocalDatabase.Execute("INSERT INTO tb_templatebackup (nUserID, template1, bUsingEncryption) "
                                "VALUES (99, '', 0)")); // the copy an earlier run left
    const auto rowsBefore = TemplateRows();
    const auto keyBefore = KeyRows();
    // The writes start before the change and are stopped before the rows are counted, so they
    // cover the clearing of the old copy as well as the rewrite.
    WindowWrites writes;
    TemplateOptions().bTemplateEncryption = 1;
    prompter.AnswerMessage(IDOK);
    ops.ApplyTemplateEncryption();
    writes.Stop();

    EXPECT_EQ(prompter.asked[0].text, LoadString(2218));
    // Without this check the test would also pass if no write had been tried during the rewrite,
    // as 0 stored equals 0 reported.
    EXPECT_GT(writes.tries, 0) << "the window's timer never ran while the store was rewritten";
    EXPECT_EQ(MainRows("SELECT COUNT(*) FROM tb_serveroption WHERE strOptionValue = 'written'")[0][0],
              std::to_string(writes.reportedStored))
        << "a write that reported success was rolled back with the rewrite";
    EXPECT_EQ(TemplateRows(), rowsBefore);
    EXPECT_EQ(KeyRows(), keyBefore);
}

TEST_F(TemplateEncryption, ABackupThatCannotBeWrittenChangesNothing) {
    StartUp();
    AddPlainRows(2);
    const auto rowsBefore = TemplateRows();
    const auto keyBefore = KeyRows();
    // Without its table the backup copy cannot be made, and the rewrite must not begin without
    // one. Rows, key row and switch are all expected as they were before the call.
    ASSERT_TRUE(g_LocalDatabase.Execute("DROP TABLE tb_templatebackup"));
    TemplateOptions().bTemplateEncryption = 1;
    prompter.AnswerMessage(IDOK);
    ops.ApplyTemplateEncryption();
    EXPECT_EQ(prompter.asked[0].text, LoadString(2218));
    EXPECT_EQ(TemplateRows(), rowsBefore);
    EXPECT_EQ(KeyRows(), keyBefore);
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 0);
}

TEST_F(TemplateEncryption, TheBackupRestoresEachRowWithItsOwnFlag) {
    StartUp();
    AddPlainRows(3);
    // Gives the store mixed flags. A restore that set one flag for all rows, or took the current
    // switch, would get user 2 or its neighbours wrong.
    MainExec("UPDATE tb_template SET bUsingEncryption=1 WHERE nUserID=2");
    const auto rowsBefore = TemplateRows();
    TemplateOptions().bTemplateEncryption = 1;
    ASSERT_EQ(ops.ReEncryptAllTemplates(), 1);
    // Makes sure that the rewrite did change the rows; otherwise the comparison after the restore
    // would prove nothing.
    ASSERT_NE(TemplateRows(), rowsBefore);
    ASSERT_EQ(ops.RestoreTemplateBackup(), 1);
    EXPECT_EQ(TemplateRows(), rowsBefore);
    EXPECT_EQ(popups.progress.back().first, 2148);
}

// A backup copy an earlier run left, of more rows than the restore writes back in one go: every row
// comes back with its own texts, checksums, duress flags and switch, and the copy is emptied.
TEST_F(TemplateEncryption, TheRestoreOfABackupAnEarlierRunStoredGivesEveryRowBackAndEmptiesIt) {
    StartUp();
    const auto backup = StoreBackupOfAFailedChange(2500);
    ASSERT_EQ(backup.size(), 2500u);

    EXPECT_EQ(ops.RestoreTemplateBackup(), 1);

    // Both sides are sorted by nUserID, where the negative IDs come first, so equal lists mean
    // that each user got its own values back.
    EXPECT_EQ(RestoredRows(), backup);
    EXPECT_TRUE(BackupRows().empty());
    ASSERT_FALSE(popups.progress.empty());
    EXPECT_EQ(popups.progress.front().first, 2148);
    EXPECT_EQ(popups.progress.back().first, 2148);
}

// A restore that fails partway, wherever it fails, loses no row: each row of the copy is either back in
// the store or still in the copy, and the restore run again gives every row back. No box is shown (the
// change that failed has said so). Rows that are back but cannot be taken out of the copy do not stop
// the restore: they are only written back once more by the next one.
TEST_F(TemplateEncryption, ARestoreThatFailsPartwayLosesNoRowAndCanRunAgain) {
    struct Case {
        const char* what;
        bool inLocal; // the fault is in the local database (the copy), else in the store
        const char* trigger;
        const char* drop;
        int result;
    };
    // The IDs place the faults. Of 2100 rows, 700 have negative IDs and sort first, so in ID order
    // user 4 is row 703 and user 1501 is row 700 + 1001 = 1701. Neither number divides by 3, so
    // both IDs are stored unchanged. A fault in the store gives result 0; one in the copy still
    // gives 1.
    const Case cases[] = {
        {"an update of the first rows fails", false,
         "CREATE TRIGGER fail_one BEFORE UPDATE ON tb_template WHEN NEW.nUserID=4 BEGIN "
         "SELECT RAISE(ABORT, 'injected'); END",
         "DROP TRIGGER fail_one", 0},
        {"an update after the first thousand rows fails", false,
         "CREATE TRIGGER fail_one BEFORE UPDATE ON tb_template WHEN NEW.nUserID=1501 BEGIN "
         "SELECT RAISE(ABORT, 'injected'); END",
         "DROP TRIGGER fail_one", 0},
        {"restored rows cannot be taken out of the copy", true,
         "CREATE TRIGGER fail_one BEFORE DELETE ON tb_templatebackup WHEN OLD.nUserID=1501 BEGIN "
         "SELECT RAISE(ABORT, 'injected'); END",
         "DROP TRIGGER fail_one", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper inserts the same IDs for each case, so both tables are emptied first.
        MainExec("DELETE FROM tb_template");
        LocalExec("DELETE FROM tb_templatebackup");
        const auto backup = StoreBackupOfAFailedChange(2100);
        // The trigger has to go into the database that holds the table it watches.
        c.inLocal ? LocalExec(c.trigger) : MainExec(c.trigger);

        EXPECT_EQ(ops.RestoreTemplateBackup(), c.result);

        const auto store = RestoredRows();
        const auto left = BackupRows();
        // With equal sizes and the same order, index r means the same user in store and backup.
        ASSERT_EQ(store.size(), backup.size());
        EXPECT_FALSE(left.empty());
        size_t kept = 0;
        for (size_t r = 0; r < backup.size(); ++r) {
            // What is left of the copy must be the backup with some rows taken out, in the same
            // order, so one index walks along it. With A, B, C backed up and B, C left, A does not
            // match and has to be in the store, while B and C match and kept ends at 2.
            const bool inCopy = kept < left.size() && left[kept] == backup[r];
            kept += inCopy ? 1 : 0;
            EXPECT_TRUE(inCopy || store[r] == backup[r]) << "user " << backup[r][0] << " was lost";
        }
        // A smaller kept means that some row in the copy matched no backup row at its place,
        // because it was altered or added.
        EXPECT_EQ(kept, left.size()) << "the copy holds rows it did not hold before";

        c.inLocal ? LocalExec(c.drop) : MainExec(c.drop);
        // With the fault gone, the same call finishes the work from whatever the first one left in
        // the copy.
        EXPECT_EQ(ops.RestoreTemplateBackup(), 1);
        EXPECT_EQ(RestoredRows(), backup);
        EXPECT_TRUE(BackupRows().empty());
    }
    EXPECT_TRUE(prompter.asked.empty());
}

// The copy cannot be read: message 2150, on the window's thread.
TEST_F(TemplateEncryption, ABackupThatCannotBeReadIsSaidOnTheWindowThread) {
    struct ThreadNoting : CScriptedPrompter {
        int Message(const QString& text, const QString& caption, unsigned style) override {
            // Notes the thread before passing the question on, so the scripted answers work as
            // usual.
            onWindowThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            return CScriptedPrompter::Message(text, caption, style);
        }
        std::vector<bool> onWindowThread;
    } noting;
    // Takes the place of the fixture's prompter until the test ends.
    CScopedPrompter scoped(&noting);
    StartUp();
    LocalExec("DROP TABLE tb_templatebackup");
    noting.AnswerMessage(IDOK);
    EXPECT_EQ(ops.RestoreTemplateBackup(), 0);
    ASSERT_EQ(noting.asked.size(), 1u);
    EXPECT_EQ(noting.asked[0].text, LoadString(2150));
    // One entry, and true: the box was shown once, on the thread of the application object.
    EXPECT_EQ(noting.onWindowThread, std::vector<bool>{true});
}

// A timer of the window that writes into the main database while the copy is written back, which then
// fails: the window's timer runs meanwhile, and each write that reported success is still stored
// afterwards (one that joined the restore's transaction would be rolled back with it, silently).
TEST_F(TemplateEncryption, AWindowWriteDuringTheRestoreIsNeverRolledBackWithIt) {
    StartUp();
    const auto backup = StoreBackupOfAFailedChange(2100);
    // The fault lies well inside the 2100 rows, so rows have been written back before the restore
    // fails.
    MainExec("CREATE TRIGGER fail_one BEFORE UPDATE ON tb_template WHEN NEW.nUserID=1501 BEGIN "
             "SELECT RAISE(ABORT, 'injected'); END");
    WindowWrites writes;
    EXPECT_EQ(ops.RestoreTemplateBackup(), 0);
    writes.Stop();

    EXPECT_GT(writes.tries, 0) << "the window's timer never ran while the copy was written back";
    EXPECT_EQ(MainRows("SELECT COUNT(*) FROM tb_serveroption WHERE strOptionValue = 'written'")[0][0],
              std::to_string(writes.reportedStored))
        << "a write that reported success was rolled back with the restore";
    // The rows not restored are still in the copy, so the restore can be run again.
    EXPECT_FALSE(BackupRows().empty());
}

TEST_F(TemplateEncryption, EveryRowOfALargeStoreIsReEncryptedOnce) {
    StartUp();
    // More rows than one page, with IDs above 2,147,483,647 (stored as negative values).
    MainExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
             "INSERT INTO tb_template (nUserID, template1, template1cs, template1duress, bUsingEncryption) "
             "SELECT CASE WHEN i % 3 = 0 THEN i - 2147483648 ELSE i END, '" +
             Hex(PlainTemplate(5).data(), kStoredTemplateSize) + "', 0, 0, 0 FROM n");
    TemplateOptions().bTemplateEncryption = 1;
    ASSERT_EQ(ops.ReEncryptAllTemplates(), 1);
    // Counts rows by flag and by exact cipher text. A row passed over would still have flag 0, and
    // one encrypted twice would hold another text, so 2100 means that each row was done once.
    EXPECT_EQ(MainRows("SELECT COUNT(*) FROM tb_template WHERE bUsingEncryption = 1 AND template1 = '" +
                       EncryptedHex(PlainTemplate(5), TemplateKey{}) + "'")[0][0],
              "2100");
    EXPECT_EQ(popups.progress.back(), std::make_pair(2214, 100));
}

TEST_F(TemplateEncryption, AMismatchedTerminalAtConnection) {
    StartUp();
    // Switch and applied state are both set, so encryption counts as in force on the PC while the
    // two new terminals do not have it yet.
    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().bAppliedEncryption = 1;
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* refused = AddTerminal(sim, port, 1);
    CDeviceRecord* fixed = AddTerminal(sim, port, 2);

    prompter.AnswerMessage(IDNO);
    EXPECT_EQ(ConnectInSession(refused), kConnectFormatMismatch);
    EXPECT_TRUE(prompter.asked[0].text.contains(QStringLiteral("[ID:1]")));
    // After No the terminal keeps its two users and receives no configuration write; the
    // connection is refused with the mismatch result.
    EXPECT_EQ(UserCount(sim, 1), 2u);
    EXPECT_EQ(CountFrames(sim, kWriteConfig, 1), 0);

    prompter.AnswerMessage(IDYES);
    EXPECT_EQ(ConnectInSession(fixed), kConnectOk);
    // Yes changes the terminal's setting, and that costs it the users stored on it.
    EXPECT_EQ(UserCount(sim, 2), 0u);
    EXPECT_TRUE(Protection(sim, 2).on);

    // A matching terminal connects without a question.
    EXPECT_EQ(ConnectInSession(fixed), kConnectOk);
    // Two questions for three connections: the second connection to the same terminal raised none.
    EXPECT_EQ(prompter.asked.size(), 2u);
}

TEST_F(TemplateEncryption, AbortAfterFailedAttemptsStopsThePropagation) {
    StartUp();
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    AddTerminal(sim, port, 1);
    AddTerminal(sim, port, 2);
    portavia::sim::Faults faults;
    // Reply code 101 goes to configuration writes only, so the other commands still succeed and
    // the failure is tied to the setting itself.
    faults.replyCodeFor[kWriteConfig] = 101; // every block write refused
    sim.setFaults(faults);

    TemplateOptions().bTemplateEncryption = 1;
    // This prompter also notes, for each box, whether the device lock was free while the box was
    // open.
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    // Each of the four attempts runs as a device step, which asks nothing: its failures end it, and
    // the propagation asks between its steps.
    probing.AnswerMessage(IDABORT); // 4522
    probing.AnswerMessage(IDOK);    // 4523
    ops.ApplyTemplateEncryption();

    const QStringList messages = probing.Messages();
    ASSERT_EQ(messages.size(), 2);
    // Both scripted answers were used, so Abort led straight to the closing message and to no
    // further question.
    EXPECT_TRUE(probing.Exhausted());
    // No session is held while a box waits.
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>(2, true));
    EXPECT_EQ(messages[0], LoadString(4522).replace(QStringLiteral("%u"), QStringLiteral("1")));
    EXPECT_EQ(messages[1], LoadString(4523));
    EXPECT_EQ(CountFrames(sim, kWriteConfig, 1), 8) << "four attempts of two writes each";
    EXPECT_EQ(CountFrames(sim, kDeleteUser, 2), 0) << "the second terminal is not reached";
    // The stored templates keep the new setting.
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    EXPECT_EQ(KeyRows()[0][1], "1");
}

TEST_F(TemplateEncryption, DeletingUsersRetriesOnceThenAsks) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* terminal = AddTerminal(sim, sim.listenTcp(), 7);
    ASSERT_EQ(ConnectInSession(terminal), kConnectOk);
    // Drops the pauses taken while connecting, so the list checked below belongs to the deletion.
    pauses.clear();
    portavia::sim::Faults faults;
    faults.replyCodeFor[kDeleteUser] = 101;
    sim.setFaults(faults);
    LockProbingPrompter probing;
    {
        CScopedPrompter scoped(&probing);
        probing.AnswerMessage(IDCANCEL);
        // The caller holds a session here, yet the lock must be free while the box waits, so the
        // method has to give it up for the question.
        CDeviceSession session;
        EXPECT_EQ(ops.DeleteAllUsersOnCurrentDevice(), 0);
    }
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true})
        << "the box waited with the device lock held";
    // The first deletion and one repeat, after which the user is asked; Cancel then ends the call
    // with 0.
    EXPECT_EQ(CountFrames(sim, kDeleteUser, 7), 2);
    EXPECT_TRUE(probing.asked[0].text.startsWith(
        LoadString(2213).replace(QStringLiteral("%u"), QStringLiteral("7")) + QStringLiteral("\r\n")));
    // The mask takes the button part out of the style, so icon or other flags do not affect the
    // comparison.
    EXPECT_EQ(probing.asked[0].style & MB_BUTTONMASK, unsigned(MB_RETRYCANCEL));
    EXPECT_EQ(pauses, (std::vector<int>{1000, 1000, 1000}));

    // With the faults lifted the same terminal can be cleared, which shows that the cancelled call
    // left it usable.
    sim.setFaults({});
    EXPECT_EQ(InSession([&] { return ops.DeleteAllUsersOnCurrentDevice(); }), 1);
    EXPECT_EQ(UserCount(sim, 7), 0u);
    EXPECT_EQ(popups.statusIds.back(), std::make_pair(2250, 0));
}

TEST_F(TemplateEncryption, WritingTheSettingClearsTheFingerprintByteFirst) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* terminal = AddTerminal(sim, sim.listenTcp(), 3);
    sim.with(3, [](portavia::sim::SimTerminal& t) {
        std::vector<uint8_t> fingerprint(48);
        // The byte starts at 1, so the 0 found in the first recorded write must come from the
        // method.
        fingerprint[TQ_FINGERPRINT_PROTECTED_BYTE] = 1;
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = fingerprint;
        return 0;
    });
    ASSERT_EQ(ConnectInSession(terminal), kConnectOk);
    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().pendingTemplateKey = KeyOf("k");
    EXPECT_EQ(InSession([&] { return ops.WriteDeviceEncryption(); }), 1);
    const auto writes = sim.with(
        3, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::ConfigStore>().writes; });
    // Asserted, not just expected, because the checks below index into the list.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, TQ_CONFIG_FINGERPRINT);
    EXPECT_EQ(writes[0].second[TQ_FINGERPRINT_PROTECTED_BYTE], 0);
    // The encryption block goes last, after the fingerprint block with its protected byte cleared.
    // The key that arrives is the pending one.
    EXPECT_EQ(writes.back().first, TQ_CONFIG_ENCRYPTION);
    EXPECT_EQ(Protection(sim, 3).templateKey, KeyOf("k"));
}

} // namespace
