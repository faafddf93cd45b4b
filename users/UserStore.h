// Loading and storing users and their templates (tb_userinfo, tb_template).
#pragma once

#include "users/UserData.h"

#include <QString>
#include <QStringList>

#include "core/db/DbTypes.h"

#include <cstdint>
#include <functional>

class IUserGridSink;
class IUserEditor;
class ICardList;

class CUserStoreOps {
  public:
    virtual ~CUserStoreOps() = default;

    // The seams: the user grid, the user property sheet and the card list. Null = none (the
    // operations then skip what they would ask of it). The caller keeps ownership.
    void SetGridSink(IUserGridSink* sink) { m_grid = sink; }
    void SetUserEditor(IUserEditor* editor) { m_editor = editor; }
    void SetCardList(ICardList* cards) { m_cards = cards; }
    IUserGridSink* GridSink() const { return m_grid; }
    IUserEditor* UserEditor() const { return m_editor; }
    ICardList* CardList() const { return m_cards; }

    // Operations of the neighbouring parts of the user list that the store calls (photo store,
    // custom fields); empty = not available, and the step is skipped.
    std::function<int(CUserData*)> saveUserImageHook; // 1 stored, 0 failed
    std::function<void()> loadCustomFieldsHook;

    // Users.
    // Rebuilds g_UserList from the database; with `clear` the grid rows and records go first.
    void LoadUsers(int clear);
    // Stores a new or re-imported user with its templates (and photo) and appends it to g_UserList.
    // The old rows of its ID, its template row, its user row and the read of nIndex form one
    // transaction: a failure keeps what was stored before. 1 stored, 0 failed.
    int InsertUser(CUserData* user);
    // Writes an edited user back with its templates in one transaction. `previousUserID` is the ID the
    // user had when editing began: when it differs, that ID's template row goes in the same
    // transaction. A failure keeps user and templates as stored. 1 / 0.
    int UpdateUser(CUserData* user);
    int UpdateUser(CUserData* user, uint32_t previousUserID);
    // While a list is set, the error boxes of InsertUser and UpdateUser are not shown but their texts
    // added to it, for a caller that holds a device session or a transaction of its own to show them
    // once it can; nullptr shows them again.
    void DeferErrorBoxes(QStringList* texts) { m_deferredBoxes = texts; }
    // The add-user command.
    void AddUser();
    // Deletes one user, its templates, its grid row and its record. 1 / 0.
    int DeleteUser(CUserData* user);
    // Deletes the rows of the record's user ID in tb_userinfo and tb_template. 1 / 0.
    int DeleteUserRowsForInsert(CUserData* user);
    int DeleteTemplateRows(uint32_t userID);
    // The delete command: 1 when it ran, 0 when no user was checked.
    int DeleteCheckedUsers();
    // Runs one delete statement (with its bound values); empty gives 1; failure shows 2229 and 0.
    int ExecuteUserDelete(const QString& statement, const DbParams& params = {});
    int DeleteOrphanTemplates();
    void ShowUserCount();
    void RepopulateGrid();
    CUserData* FindUserByID(uint32_t id) const { return g_UserList.FindUserByID(id); }

    // Templates.
    // Fills the record's templates, duress flags and checksums from its row. 1 / 0.
    int LoadTemplates(CUserData* user);
    // Writes a new template row for the record. 1 / 0.
    int InsertTemplates(CUserData* user);
    // Writes the record's template row, inserting it when the user has none. 1 / 0.
    int SaveTemplates(CUserData* user);
    static int TemplateChecksum(const uint8_t* bytes, int length);

    // Limits of one statement of DeleteCheckedUsers.
    static constexpr int kDeleteBatchIds = 20;
    static constexpr int kDeleteBatchChars = 16384;

  private:
    int RunCardStep(CUserData* user);
    // Shows the error boxes with these texts, or adds them to the deferred list.
    void ShowErrorBoxes(const QStringList& texts);

    IUserGridSink* m_grid = nullptr;
    IUserEditor* m_editor = nullptr;
    ICardList* m_cards = nullptr;
    QStringList* m_deferredBoxes = nullptr;
};
