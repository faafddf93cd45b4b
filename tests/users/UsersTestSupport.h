// Shared set-up of the user-management tests: a private data folder with the program's main
// database, a fixed clock, a scripted prompter that fails the test on an unexpected question, a
// recorder of the main window's pop-ups, and recording fakes of the user grid and the card list.
#pragma once

#include "core/Utilities.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"
#include "users/CardList.h"
#include "users/UserData.h"
#include "users/UserEditor.h"
#include "users/UserGridSink.h"
#include "users/UserListLogic.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Direct access to the database file, so that tests look at what the store wrote.
class RawUserDb {
  public:
    explicit RawUserDb(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.toStdString();
        }
    }
    ~RawUserDb() { sqlite3_close_v2(m_db); }
    RawUserDb(const RawUserDb&) = delete;
    RawUserDb& operator=(const RawUserDb&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        }
        sqlite3_free(message);
    }
    // Every row of a query, each value as text ("NULL" for a null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.emplace_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    std::string Value(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
    }

  private:
    sqlite3* m_db = nullptr;
};

class RecordingGrid : public IUserGridSink {
  public:
    void ClearUsers() override { calls.push_back("clear"); }
    void AddUserRow(CUserData* user) override {
        calls.push_back("add " + std::to_string(user->nUserID));
        user->pRow = user;
    }
    void RefreshUserRow(CUserData* user) override {
        calls.push_back("refresh " + std::to_string(user->nUserID));
    }
    void RefreshAllRows() override { calls.push_back("refresh all"); }
    void RemoveUserRow(CUserData* user) override {
        calls.push_back("remove " + std::to_string(user->nUserID));
    }
    void Repopulate() override { calls.push_back("repopulate"); }
    void UpdateCustomColumns() override { calls.push_back("custom columns"); }
    int GetTopRow() override { return topRow; }
    void SetTopRow(int row) override { calls.push_back("top " + std::to_string(row)); }
    bool IsUserViewShown() override { return userViewShown; }
    void SetStatusText(const QString& text) override { statusText = text; }
    void SetWaitCursor(bool on) override { calls.push_back(on ? "wait on" : "wait off"); }

    std::vector<std::string> calls;
    int topRow = 7;
    bool userViewShown = true;
    QString statusText;
};

class FakeCardList : public ICardList {
  public:
    CCardData* FindCard(uint32_t cardNo) override {
        auto it = cards.find(cardNo);
        return it == cards.end() ? nullptr : it->second.get();
    }
    bool SaveCard(CCardData* card, bool isNew) override {
        ++saves;
        lastSavedNew = isNew;
        if (isNew) {
            cards[card->nCardNo].reset(card);
        }
        return true;
    }
    void DeleteCard(uint32_t cardNo) override { cards.erase(cardNo); }

    std::map<uint32_t, std::unique_ptr<CCardData>> cards;
    int saves = 0;
    bool lastSavedNew = false;
};

class UsersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
        SetClock([] { return QDateTime(QDate(2024, 2, 15), QTime(10, 30)); });
        TemplateOptions() = CTemplateOptions();
        g_DefaultRuleGroup = 0;
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected " << qPrintable(question);
        };
        m_scope = std::make_unique<CScopedPrompter>(&m_prompter);
        SetMainFrameSink(&m_status);
        g_UserList.RemoveAll();
        Ops().SetGridSink(&m_grid);
        Ops().SetCardList(&m_cards);
        Ops().SetUserEditor(nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        g_UserList.RemoveAll();
        Ops().SetGridSink(nullptr);
        Ops().SetCardList(nullptr);
        Ops().SetUserEditor(nullptr);
        Ops().saveUserImageHook = {};
        Ops().loadCustomFieldsHook = {};
        SetMainFrameSink(nullptr);
        m_scope.reset();
        TemplateOptions() = CTemplateOptions();
        SetClock({});
        g_MainDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    static CUserListLogic& Ops() { return g_UserListLogic; }
    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }

    // A user with a name and ID and nothing else set.
    static std::unique_ptr<CUserData> MakeUser(uint32_t id, const QString& name = QString()) {
        auto user = std::make_unique<CUserData>();
        user->nUserID = id;
        user->strUserName = name.isEmpty() ? QStringLiteral("user %1").arg(id) : name;
        return user;
    }
    // Stores a user through the store; g_UserList takes it.
    static CUserData* Store(uint32_t id, const QString& name = QString()) {
        auto user = MakeUser(id, name);
        EXPECT_EQ(1, Ops().InsertUser(user.get()));
        return user.release();
    }

    QTemporaryDir m_dir;
    CScriptedPrompter m_prompter;
    std::unique_ptr<CScopedPrompter> m_scope;
    StatusRecorder m_status;
    RecordingGrid m_grid;
    FakeCardList m_cards;
};
