/*
 * Carries out the user list's commands: setting checks, starting the export and import wizards,
 * and editing access values or the rule group of checked users in bulk. A bulk edit collects the
 * checked records, lets a dialog fill in the values, turns these into a SET clause and hands both
 * to RunBulkEdit. That changes the records in memory first, then the database in one transaction,
 * and puts the records back if the database fails. The grid and the wizard and dialog callbacks
 * may be absent, so each is tested before use.
 */
#include "users/UserListCommands.h"

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "platform/MainFrameSink.h"
#include "users/UserData.h"
#include "users/UserFieldNames.h"
#include "users/UserGridSink.h"

#include <cstring>

namespace {

constexpr int kUserTable = 5; // tb_userinfo

// A minus sign counts as a character.
int DecimalLength(int32_t value) {
    return int(QString::number(value).size());
}

// Appends "name=? " (after the first piece with ", " before it) and counts the text it stands for.
void AddPiece(BatchSetClause& set, const char* name, int32_t value) {
    const QString prefix = set.sql.isEmpty() ? QString() : QStringLiteral(", ");
    set.sql += prefix + QLatin1String(name) + QStringLiteral("=? ");
    set.params.emplace_back(value);
    // textLength measures the clause with its values written in place of the question marks; the 2
    // is for "=" and the closing blank. "bActive=1 " counts 7 + 2 + 1 = 10.
    set.textLength += int(prefix.size()) + int(std::strlen(name)) + 2 + DecimalLength(value);
}

// The values a bulk edit may change, kept to put a record back.
struct SavedFields {
    CUserData* user;
    int bActive;
    int nBypassID;
    uint32_t nAccessGroup;
    int nAuthLimit;
    int nAuthMinTerm;
    int nTNAGroup;
};

// Save and Restore must cover each field that an `apply` function of RunBulkEdit writes; a field
// left out would keep its new value in memory after a failed edit.
SavedFields Save(CUserData* u) {
    return {u, u->bActive, u->nBypassID, u->nAccessGroup, u->nAuthLimit, u->nAuthMinTerm, u->nTNAGroup};
}

void Restore(const SavedFields& s) {
    CUserData* u = s.user;
    u->bActive = s.bActive;
    u->nBypassID = s.nBypassID;
    u->nAccessGroup = s.nAccessGroup;
    u->nAuthLimit = s.nAuthLimit;
    u->nAuthMinTerm = s.nAuthMinTerm;
    u->nTNAGroup = s.nTNAGroup;
}

} // namespace

// The flags tested here and those in EditAccessOfChecked's `apply` function must agree, or memory
// and database drift apart. With no flag set the clause stays empty and RunBulkEdit does nothing.
BatchSetClause BuildAccessSetClause(const AccessBatchValues& v) {
    BatchSetClause set;
    if (v.changeState) {
        AddPiece(set, "bActive", v.bActive);
    }
    if (v.changeMethod) {
        AddPiece(set, "nBypassID", v.nBypassID);
    }
    if (v.changeGroups) {
        // One piece of four: "nAccessGroup1=%d , nAccessGroup2=%d , ..." (a blank before each comma).
        const QString prefix = set.sql.isEmpty() ? QString() : QStringLiteral(", ");
        set.sql += prefix;
        set.textLength += int(prefix.size());
        for (int k = 0; k < 4; ++k) {
            set.sql += QStringLiteral("nAccessGroup%1=? ").arg(k + 1);
            set.params.emplace_back(int32_t(v.groups[k]));
            // 15 is the length of "nAccessGroup1=" plus the closing blank.
            set.textLength += 15 + DecimalLength(v.groups[k]);
            if (k < 3) {
                set.sql += QStringLiteral(", ");
                set.textLength += 2;
            }
        }
    }
    if (v.changeLimit) {
        AddPiece(set, "nAuthLimit", int32_t(v.nAuthLimit));
    }
    if (v.changeMinTerm) {
        AddPiece(set, "nAuthMinTerm", int32_t(v.nAuthMinTerm));
    }
    return set;
}

BatchSetClause BuildTnaSetClause(int group) {
    BatchSetClause set;
    // The leading blank is part of the counted text: " nTNAGroup=" is 11 characters and the
    // closing blank makes 12.
    set.sql = QStringLiteral(" nTNAGroup=? ");
    set.params.emplace_back(int32_t(group));
    set.textLength = 12 + DecimalLength(group);
    return set;
}

// Splits the users over several UPDATE statements, limited by number of users and by text length.
// For a clause "bActive=? " with value 1 and IDs 7 and 9 the result is "UPDATE tb_userinfo SET
// bActive=? WHERE nUserID=? OR nUserID=? " with parameters 1, 7, 9. No IDs give no statements.
std::vector<BatchStatement> BuildBatchStatements(const BatchSetClause& set,
                                                 const std::vector<uint32_t>& ids) {
    std::vector<BatchStatement> statements;
    const QString head = QStringLiteral("UPDATE tb_userinfo SET ") + set.sql + QStringLiteral("WHERE ");
    BatchStatement pending;
    int whereLength = 0;   // of the pending conditions, written out
    int lastStatement = 0; // length of the last statement built, written out
    int handled = 0;       // users handled since the start or the last statement
    auto close = [&]() {
        lastStatement = 23 + set.textLength + 7 + whereLength;
        pending.sql = head + pending.sql;
        // Parameters are matched by position, so the SET values must come before the IDs collected
        // so far.
        pending.params.insert(pending.params.begin(), set.params.begin(), set.params.end());
        statements.push_back(std::move(pending));
        pending = BatchStatement();
        whereLength = 0;
        handled = 0;
    };
    for (uint32_t id : ids) {
        ++handled;
        const bool first = pending.ids.empty();
        const int conditionLength = (first ? 9 : 12) + DecimalLength(int32_t(id));
        // An empty statement always accepts an ID, so each pass makes progress however long the
        // texts are. The length test also adds the previous statement's length, which is 0 before
        // the first. The ID that triggers the close goes into the next statement without being
        // counted in `handled`: with a limit of 3 users, the first statement would take 2 and
        // later ones 3.
        if (!first && (handled >= CUserListCommands::kBatchUsers ||
                       whereLength + conditionLength + lastStatement >= CUserListCommands::kBatchChars)) {
            close();
        }
        const bool starts = pending.ids.empty();
        pending.sql += starts ? QStringLiteral("nUserID=? ") : QStringLiteral("OR nUserID=? ");
        whereLength += (starts ? 9 : 12) + DecimalLength(int32_t(id));
        pending.params.emplace_back(id);
        pending.ids.push_back(id);
    }
    if (!pending.ids.empty()) {
        close();
    }
    return statements;
}

// Mode 2 inverts each check; any other mode is itself the value stored. The top row is read before
// the grid is filled again and set afterwards, so the view keeps its place.
void CUserListCommands::SetChecks(int mode) {
    IUserGridSink* grid = CommandGrid();
    const int topRow = grid ? grid->GetTopRow() : 0;
    for (CUserData* user : g_UserList) {
        user->bChecked = mode == 2 ? (user->bChecked ? 0 : 1) : mode;
    }
    CommandRepopulate();
    if (grid) {
        grid->SetTopRow(topRow);
    }
}

void CUserListCommands::CheckAll() {
    SetChecks(1);
}

void CUserListCommands::UncheckAll() {
    SetChecks(0);
}

void CUserListCommands::InvertChecks() {
    SetChecks(2);
}

void CUserListCommands::ExportUsers() {
    bool any = false;
    for (const CUserData* user : g_UserList) {
        if (user->bChecked) {
            any = true;
            break;
        }
    }
    if (!any) {
        ShowStatusMessageById(2200, 2000);
        return;
    }
    const QStringList names = UserFieldNames();
    // One flag per column, all starting at 0, for the wizard to work on.
    std::vector<int> flags(size_t(names.size()), 0);
    if (runExportWizard) {
        runExportWizard(names, flags);
    }
}

void CUserListCommands::ImportUsers() {
    const QStringList names = UserFieldNames();
    std::vector<int> flags(size_t(names.size()), 0);
    IUserGridSink* grid = CommandGrid();
    const int topRow = grid ? grid->GetTopRow() : 0;
    if (runImportWizard) {
        runImportWizard(names, flags);
    }
    // Done whatever the wizard did, since a cancelled import keeps the users stored before the
    // cancel.
    CommandRepopulate();
    if (grid) {
        grid->SetTopRow(topRow);
    }
}

// Fills `checked` in list order with borrowed pointers; the list still owns the records.
int CUserListCommands::CheckedOrWarn(std::vector<CUserData*>& checked) const {
    for (CUserData* user : g_UserList) {
        if (user->bChecked == 1) {
            checked.push_back(user);
        }
    }
    if (checked.empty()) {
        ShowStatusMessageById(2200, 2000);
        return 0;
    }
    return 1;
}

int CUserListCommands::EditAccessOfChecked() {
    std::vector<CUserData*> checked;
    if (!CheckedOrWarn(checked)) {
        return 0;
    }
    AccessBatchValues values;
    // A cancelled dialog also gives 1; 0 means only that no user was checked.
    if (!runAccessBatchDialog || !runAccessBatchDialog(values)) {
        return 1;
    }
    const BatchSetClause set = BuildAccessSetClause(values);
    RunBulkEdit(checked, set, [&values](CUserData& u) {
        if (values.changeState) {
            u.bActive = values.bActive;
        }
        if (values.changeMethod) {
            u.nBypassID = values.nBypassID;
        }
        if (values.changeGroups) {
            for (int k = 0; k < 4; ++k) {
                u.SetAccessGroup(k + 1, values.groups[k]);
            }
        }
        if (values.changeLimit) {
            u.nAuthLimit = int(values.nAuthLimit);
        }
        if (values.changeMinTerm) {
            u.nAuthMinTerm = int(values.nAuthMinTerm);
        }
    });
    return 1;
}

int CUserListCommands::EditTNAGroupOfChecked() {
    std::vector<CUserData*> checked;
    if (!CheckedOrWarn(checked)) {
        return 0;
    }
    // The dialog starts from the default rule group and changes it through the reference.
    int group = g_DefaultRuleGroup;
    if (!runTnaBatchDialog || !runTnaBatchDialog(group)) {
        return 1;
    }
    RunBulkEdit(checked, BuildTnaSetClause(group), [group](CUserData& u) { u.nTNAGroup = group; });
    return 1;
}

void CUserListCommands::RunBulkEdit(const std::vector<CUserData*>& checked, const BatchSetClause& set,
                                    const std::function<void(CUserData&)>& apply) {
    IUserGridSink* grid = CommandGrid();
    // Leaves before the wait cursor is set, so no path has to undo it.
    if (set.IsEmpty()) {
        return;
    }
    const int topRow = grid ? grid->GetTopRow() : 0;
    if (grid) {
        grid->SetWaitCursor(true);
    }

    std::vector<SavedFields> saved;
    saved.reserve(checked.size());
    std::vector<uint32_t> ids;
    ids.reserve(checked.size());
    const size_t count = checked.size();
    for (size_t k = 1; k <= count; ++k) {
        CUserData* user = checked[k - 1];
        // Counting from 1 makes the last user reach 100: three users show 33, 66 and 100.
        ShowProgressById(2244, int(k * 100 / count));
        // The old values must be taken before `apply` overwrites them.
        saved.push_back(Save(user));
        apply(*user);
        if (grid && user->pRow) {
            grid->RefreshUserRow(user);
        }
        ids.push_back(user->nUserID);
    }

    // Every statement of the edit is kept, or none.
    bool failed = false;
    {
        CDbTransaction transaction;
        // A transaction that did not open counts as a failure, so no statement runs outside one.
        failed = !transaction.IsOpen();
        for (const BatchStatement& statement : BuildBatchStatements(set, ids)) {
            if (failed) {
                break;
            }
            const QByteArray sql = statement.sql.toUtf8();
            failed = DbExecute(kUserTable, sql.constData(), int(sql.size()), statement.params) != kDbOk;
        }
        if (!failed && !transaction.Commit()) {
            failed = true;
        }
    }
    // The transaction object is gone by now, so records, grid rows and the message are dealt with
    // outside it.
    if (failed) {
        for (const SavedFields& s : saved) {
            Restore(s);
            if (grid && s.user->pRow) {
                grid->RefreshUserRow(s.user);
            }
        }
        ShowStatusMessageById(2204, 0);
        HidePopups();
    }
    CommandRepopulate();
    if (grid) {
        grid->SetTopRow(topRow);
        grid->SetWaitCursor(false);
    }
}
