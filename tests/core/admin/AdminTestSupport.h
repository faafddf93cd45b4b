// Shared set-up of the administrator tests: a private data folder with the main database and the two
// built-in profiles (1 master, 2 read-only), a profile file with the smallest iteration count, a scripted
// prompter and a recorder of status pop-ups.
#pragma once

#include "tests/core/PromptedDbTest.h"

#include "core/app/AdminAccounts.h"
#include "core/app/AdminData.h"
#include "core/app/PasswordHash.h"

#include <QSettings>
#include <QStringList>

#include <string>
#include <vector>

class AdminTest : public PromptedDbTest {
  protected:
    static constexpr int kMasterProfile = 1;
    static constexpr int kReadOnlyProfile = 2;
    static constexpr int kTestIterations = kMinPasswordIterations;

    void SetUp() override {
        SetUpPrompted(QStringLiteral("Portavia.ini"));
        {
            QSettings settings(SettingsFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Portavia/AdminPasswordIterations"), kTestIterations);
        }
        ASSERT_TRUE(OpenMain());
        ASSERT_EQ(
            Exec("INSERT INTO tb_adminprofile (nIndex, strAdminProfile, nViewAuthority, nManageAuthority, "
                 "bMaster) VALUES (1, '관리자', -1, -1, 1), (2, '열람 사용자', -1, 0, 0)"),
            0);
        g_AdminMap.RemoveAll();
    }
    void TearDown() override {
        g_AdminMap.RemoveAll();
        PromptedDbTest::TearDown();
    }

    // Adds an administrator with a stored password text as it stands; returns his nIndex.
    int AddAdmin(const QString& id, const QString& stored, int profile = kMasterProfile, int active = 1) {
        EXPECT_EQ(Exec("INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) "
                       "VALUES (?, ?, 1, ?, ?)",
                       {id, stored, active, profile}),
                  0);
        RawDb raw(MainPath());
        return std::stoi(raw.Value("SELECT max(nIndex) FROM tb_admin"));
    }
    void AddUser(int userId, int level, const QString& password, int active = 1) {
        EXPECT_EQ(Exec("INSERT INTO tb_userinfo (nUserID, nAdminLevel, strUserPassword, bActive) VALUES (?, "
                       "?, ?, ?)",
                       {userId, level, password, active}),
                  0);
    }
    std::string Stored(int nIndex) {
        RawDb raw(MainPath());
        return raw.Value("SELECT strPassword FROM tb_admin WHERE nIndex=" + std::to_string(nIndex));
    }
    std::string Query(const std::string& sql) {
        RawDb raw(MainPath());
        return raw.Value(sql);
    }
};
