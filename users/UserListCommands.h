// The user list's commands on many users at once: the check walks over the whole list, the column
// list for the CSV wizards, and the two bulk edits of the checked users (access fields, T&A rule
// group), each written in one transaction.
#pragma once

#include "core/db/DbTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CUserData;
class IUserGridSink;

// What dialog 416 hands back: a switch and a value per field group.
struct AccessBatchValues {
    bool changeState = false;
    int bActive = 1;
    bool changeMethod = false;
    int nBypassID = 0;
    bool changeGroups = false;
    int groups[4] = {-1, -1, -1, -1}; // item data of each list's selection; -1 without one
    bool changeLimit = false;
    unsigned nAuthLimit = 0;
    bool changeMinTerm = false;
    unsigned nAuthMinTerm = 0;
};

// The SET part of a bulk UPDATE: the statement text with bound values, and the length the text
// has with the values written out (which the batch limit counts).
struct BatchSetClause {
    QString sql;
    DbParams params;
    int textLength = 0;
    bool IsEmpty() const { return sql.isEmpty(); }
};

// "bActive=%d ", ", nBypassID=%d ", the four groups, ", nAuthLimit=%d ", ", nAuthMinTerm=%d " for the
// boxes that are on, in that order; empty when none is.
BatchSetClause BuildAccessSetClause(const AccessBatchValues& values);
// " nTNAGroup=%d ".
BatchSetClause BuildTnaSetClause(int group);

// One UPDATE of a bulk edit: its text and values, and the user IDs of its WHERE part.
struct BatchStatement {
    QString sql;
    DbParams params;
    std::vector<uint32_t> ids;
};

// Splits the conditions "nUserID=%d " / "OR nUserID=%d " of the users into statements "UPDATE
// tb_userinfo SET <set> WHERE <conditions>": a statement is closed before the 20th user handled since
// the start or the last statement (so the first holds at most 19 conditions, later ones 20), or
// before its conditions, the new one and the text of the last statement built together reach 16,384
// characters.
std::vector<BatchStatement> BuildBatchStatements(const BatchSetClause& set, const std::vector<uint32_t>& ids);

class CUserListCommands {
  public:
    virtual ~CUserListCommands() = default;

    static constexpr int kBatchUsers = 20;
    static constexpr int kBatchChars = 16384;

    // The check walks over g_UserList; each keeps the grid's top row and repopulates.
    void CheckAll();
    void UncheckAll();
    void InvertChecks();

    // The CSV wizards, given the 46 field names and a zeroed flag per name; set by the widgets.
    // Unset: the commands end after their checks.
    std::function<void(const QStringList& names, std::vector<int>& flags)> runExportWizard;
    std::function<void(const QStringList& names, std::vector<int>& flags)> runImportWizard;
    // Export of the checked users (2200 without one).
    void ExportUsers();
    // Import; the grid is repopulated whatever the wizard did.
    void ImportUsers();

    // The dialogs of the bulk edits, set by the widgets: true on OK. Unset: Cancel.
    std::function<bool(AccessBatchValues& values)> runAccessBatchDialog;
    std::function<bool(int& ruleGroup)> runTnaBatchDialog;
    // 0 when no user is checked, else 1.
    int EditAccessOfChecked();
    int EditTNAGroupOfChecked();

  protected:
    virtual IUserGridSink* CommandGrid() const = 0;
    virtual void CommandRepopulate() = 0;

  private:
    void SetChecks(int mode);
    // Counts the checked users; with none shows 2200 and gives 0.
    int CheckedOrWarn(std::vector<CUserData*>& checked) const;
    // Writes the records, rows and statements of a bulk edit; on failure puts every record and row
    // back and shows 2204.
    void RunBulkEdit(const std::vector<CUserData*>& checked, const BatchSetClause& set,
                     const std::function<void(CUserData&)>& apply);
};
