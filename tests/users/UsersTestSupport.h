// Shared set-up of the user-management tests: a private data folder with the program's main
// database, a fixed clock, a scripted prompter that fails the test on an unexpected question, a
// recorder of the main window's pop-ups, and recording fakes of the user grid and the card list.
#pragma once

#include "tests/common/RawDb.h"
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
// The test databases exist before they are opened here.
class RawUserDb : public RawDb {
  public:
    explicit RawUserDb(const QString& path) : RawDb(path, false) {}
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
    int DeleteCard(uint32_t cardNo) override { return cards.erase(cardNo) ? 1 : 0; }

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
        // A test that loads custom fields must not leave them to the next one.
        Ops().m_customFields = CustomFieldSettings();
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
