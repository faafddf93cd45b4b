/*
 * Moves issued cards between tb_smartcardlist and g_CardList and carries out the card pane's
 * commands. A save or delete goes to the table first, and the list follows only when the statement
 * succeeded, so the two stay equal without a reload. Afterwards the host is told to redraw and the
 * card count is shown again. The layout and Wiegand commands let a dialog edit a copy, and a
 * dialog that is not installed counts as Cancel. What the user accepts goes into m_settings and is
 * saved to the profile at once.
 */
#include "cards/SmartCardViewLogic.h"

#include "cards/CardWiegand.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "core/db/DbFailureText.h"
#include "platform/Prompter.h"

#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace {

constexpr int kSaveFailedId = 2204;
constexpr int kNothingSelectedId = 2013;
constexpr int kDeleteQuestionId = 2012;
constexpr int kCardCountId = 30108;

const char kSelectCards[] = "select * from tb_smartcardlist";
const char kInsertCard[] = "insert into tb_smartcardlist (nUserID, nCommand, strUserName, nCardNo, dtIssuingDate, "
                           "dtExpireDate, bActive) values (?, ?, ?, ?, ?, ?, ?)";
const char kUpdateCard[] = "update tb_smartcardlist set nUserID=?, nCommand=?, strUserName=?, nCardNo=?, "
                           "dtIssuingDate=?, dtExpireDate=?, bActive=? where nIndex=?";
const char kByIndex[] = "nIndex=?";

// Day zero of OLE automation dates; it stands in for a date that is missing.
const QDate kCardEpoch(1899, 12, 30);

// The issuing date is stored without its time of day, the expiry date to the second; a null date
// as the epoch. The record then holds what a load reads back.
QDateTime StoredIssuingDate(const QDateTime& when) {
    return QDateTime(when.isValid() ? when.date() : kCardEpoch, QTime(0, 0));
}

QDateTime StoredExpiryDate(const QDateTime& when) {
    if (!when.isValid()) {
        return QDateTime(kCardEpoch, QTime(0, 0));
    }
    const QTime t = when.time();
    // Drops the milliseconds: 10:15:30.750 is kept as 10:15:30.
    return QDateTime(when.date(), QTime(t.hour(), t.minute(), t.second()));
}

} // namespace

int CSmartCardViewLogic::LoadCards(bool emptyFirst) {
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_SMARTCARDLIST, kSelectCards, int(sizeof kSelectCards - 1), &buffer, &rows, &bytes) != kDbOk) {
        // Freed on failure too; the pointer starts as null, which free accepts.
        std::free(buffer);
        AfxMessageBox(DbReadFailureText(), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Emptied only once the rows are there: a failed query loses nothing.
    if (emptyFirst) {
        g_CardList.Clear();
    }
    if (rows > 0 && buffer != nullptr) {
        // All rows have the same size, so it follows from the totals: 1200 bytes for 10 rows make
        // 120 a row, and row 3 starts at byte 360. The test for rows > 0 above keeps this from
        // dividing by zero.
        const int rowSize = bytes / rows;
        COleDateCache dates;
        g_CardList.Reserve(g_CardList.size() + size_t(rows));
        for (int i = 0; i < rows; ++i) {
            CRowReader r(buffer + size_t(i) * size_t(rowSize), rowSize);
            auto card = std::make_unique<CCardData>();
            double issued = 0;
            double expires = 0;
            // The reader moves forward through the row, so these calls must stay in the column
            // order that "select *" returns.
            r.ReadInt(card->nIndex);
            r.ReadInt(card->nUserID);
            r.ReadInt(card->nCommand);
            r.ReadString(card->strUserName);
            r.ReadInt(card->nCardNo);
            r.ReadDate(issued);
            r.ReadDate(expires);
            r.ReadInt(card->bActive);
            card->dtIssuingDate = dates.Get(issued);
            card->dtExpireDate = dates.Get(expires);
            // The name is not a column. It is derived from nCommand here and again in SaveCard, so
            // both paths must set it.
            card->strCommandName = CardCommandName(card->nCommand);
            g_CardList.Append(std::move(card));
        }
    }
    std::free(buffer);
    if (m_host) {
        m_host->RowsChanged();
    }
    ShowCardCount();
    return 1;
}

CCardData* CSmartCardViewLogic::FindCard(uint32_t cardNo) {
    return g_CardList.FindByNumber(cardNo);
}

bool CSmartCardViewLogic::SaveCard(CCardData* card, bool isNew) {
    // A new record is owned from the first line, so every early return below frees it and the
    // caller must not touch it after a failure. An existing record belongs to g_CardList and is
    // only borrowed.
    std::unique_ptr<CCardData> owned(isNew ? card : nullptr);
    if (!card) {
        return false;
    }
    const QDateTime issued = StoredIssuingDate(card->dtIssuingDate);
    const QDateTime expires = StoredExpiryDate(card->dtExpireDate);
    // The order matches the placeholders of both statements. An update appends nIndex as the
    // eighth value, for its where clause.
    DbParams params{card->nUserID,
                    int32_t(card->nCommand),
                    card->strUserName,
                    card->nCardNo,
                    DbDateTimeText(issued),
                    DbDateTimeText(expires),
                    int32_t(card->bActive)};
    const char* sql = kInsertCard;
    int length = int(sizeof kInsertCard - 1);
    if (!isNew) {
        params.emplace_back(int32_t(card->nIndex));
        sql = kUpdateCard;
        length = int(sizeof kUpdateCard - 1);
    }
    if (DbExecute(TABLE_SMARTCARDLIST, sql, length, params) != kDbOk) {
        ShowStatusMessageById(kSaveFailedId, 2000);
        return false;
    }
    // The record now holds what the table holds, so the list equals the table without a reload.
    card->dtIssuingDate = issued;
    card->dtExpireDate = expires;
    card->strCommandName = CardCommandName(card->nCommand);
    if (isNew) {
        // The row id SQLite just assigned becomes nIndex, the key of later updates and deletes. It
        // has to be read before anything else is inserted on this connection.
        card->nIndex = int(sqlite3_last_insert_rowid(g_MainDatabase.Handle()));
        g_CardList.Append(std::move(owned));
    } else {
        // The edit may have changed nCardNo, by which FindByNumber looks records up.
        g_CardList.NumberChanged();
    }
    if (m_host) {
        m_host->RowsChanged();
    }
    ShowCardCount();
    return true;
}

int CSmartCardViewLogic::DeleteCard(uint32_t cardNo) {
    CCardData* card = g_CardList.FindByNumber(cardNo);
    if (!card) {
        return 0;
    }
    // Read before the redraw, so that the grid can be put back to the same scroll position
    // afterwards.
    const int top = m_host ? m_host->TopRow() : 0;
    if (DbDelete(TABLE_SMARTCARDLIST, kByIndex, int(sizeof kByIndex - 1), {int32_t(card->nIndex)}) == kDbOk) {
        g_CardList.RemoveAt(size_t(g_CardList.IndexOf(card)));
    }
    if (m_host) {
        m_host->RowsChanged();
        m_host->SetTopRow(top);
    }
    ShowCardCount();
    return 1;
}

void CSmartCardViewLogic::DeleteSelectedCards() {
    // Deleting cards needs the smart-card manage right, from the pane's task and the Delete key alike.
    if (!theApp.HasManageAuthority(kManageSmartCards)) {
        return;
    }
    // Without a host there is no selection, which ends in the same message as an empty one.
    std::vector<int> rows = m_host ? m_host->SelectedRows() : std::vector<int>{};
    if (rows.empty()) {
        ShowStatusMessageById(kNothingSelectedId, 2000);
        return;
    }
    if (AfxMessageBox(kDeleteQuestionId, MB_YESNO | MB_ICONWARNING) != IDYES) {
        return;
    }
    // Removing a row moves up the rows behind it, so the highest goes first: with rows 2 and 5
    // selected, removing 2 first would turn 5 into 4. The sort also puts duplicates side by side
    // for unique; a row listed twice would otherwise delete the card that moved into its place.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        CCardData* card = g_CardList.at(size_t(row));
        if (!card) {
            continue;
        }
        // A card whose delete fails stays in the list, and the loop goes on with the others.
        if (DbDelete(TABLE_SMARTCARDLIST, kByIndex, int(sizeof kByIndex - 1), {int32_t(card->nIndex)}) == kDbOk) {
            g_CardList.RemoveAt(size_t(row));
        }
    }
    if (m_host) {
        m_host->RowsChanged();
    }
    ShowCardCount();
}

void CSmartCardViewLogic::ShowCardCount() {
    // The status bar belongs to the main window, so the count is written only while the card view
    // is the current one.
    if (m_host && m_host->IsCardViewCurrent()) {
        m_host->SetStatusText(
            QString::asprintf(LoadString(kCardCountId).toUtf8().constData(), unsigned(g_CardList.size())));
    }
}

QString CSmartCardViewLogic::CellText(int row, int column) {
    // A negative row is caught before the cast, which would turn -1 into a huge index.
    const CCardData* card = row >= 0 ? g_CardList.at(size_t(row)) : nullptr;
    if (!card) {
        return QString();
    }
    switch (column) {
    case 0:
        return QString::number(card->nCardNo);
    case 1:
        return QString::number(int32_t(card->nUserID));
    case 2:
        return card->strUserName;
    case 3:
        return QLocale().toString(card->dtIssuingDate.date(), QLocale::ShortFormat);
    default:
        return QString();
    }
}

void CSmartCardViewLogic::LoadSettings() {
    m_settings.LoadWiegand();
    m_settings.LoadTerminalLayout();
    // Needs the terminal layout loaded just before; OnCardLayout keeps the same order when the
    // layout changes.
    m_settings.OpenDeskMifareCard();
    m_settings.LoadReaderLayout();
}

void CSmartCardViewLogic::FirstUpdate() {
    // The format has to exist before the desktop reader object is built, because that object uses
    // it.
    m_settings.EnsureWiegand();
    if (!m_settings.HasDeskSmartCard()) {
        m_settings.RebuildDeskSmartCard();
    }
}

void CSmartCardViewLogic::SaveSettings() {
    m_settings.SaveWiegand();
    m_settings.SaveTerminalLayout();
    m_settings.SaveReaderLayout();
    m_settings.ReleaseDeskSmartCard();
}

void CSmartCardViewLogic::OnCardLayout() {
    // Any MifareType other than 1 presets the reader format.
    int choice = theApp.MifareType == 1 ? 1 : 0;
    if (!m_dialogs.chooseFormat || !m_dialogs.chooseFormat(choice)) {
        return;
    }
    if (choice == 0) {
        // The dialog works on a copy, so Cancel leaves the current layout as it was.
        ReaderLayoutBytes layout = m_settings.m_layoutBytes;
        if (m_dialogs.readerLayout && m_dialogs.readerLayout(layout)) {
            m_settings.m_layoutBytes = layout;
            m_settings.RebuildDeskSmartCard();
            m_settings.SaveReaderLayout();
        }
        return;
    }
    TerminalLayout layout = TerminalLayoutOf(m_settings.m_config.data());
    if (m_dialogs.terminalLayout && m_dialogs.terminalLayout(m_settings.m_config, layout)) {
        // The layout goes into the configuration first, since both the reopening and the saving
        // below work from m_settings.
        PutTerminalLayout(m_settings.m_config.data(), layout);
        m_settings.OpenDeskMifareCard();
        m_settings.SaveTerminalLayout();
    }
}

void CSmartCardViewLogic::OnCardWiegand() {
    // Makes sure there is a format, as m_wiegand is dereferenced here and after the sheet.
    m_settings.EnsureWiegand();
    WiegandSettings record{};
    FormatToEditRecord(*m_settings.m_wiegand, record);
    if (!m_dialogs.wiegandSheet || !m_dialogs.wiegandSheet(record)) {
        return;
    }
    // Rebuilt in place: the desktop reader object keeps using the same format.
    EditRecordToFormat(record, *m_settings.m_wiegand);
    m_settings.SaveWiegand();
    // A reader that was not ready (an unsound stored format) is made again, so that a format the
    // sheet made sound is taken up now rather than at the next start.
    if (m_settings.HasDeskSmartCard() && !m_settings.m_bDeskReady) {
        m_settings.RebuildDeskSmartCard();
    }
}

void CSmartCardViewLogic::OnIssueCard() {
    if (m_dialogs.issueCard) {
        m_dialogs.issueCard();
    }
}

// True means the command belongs to this view, even if the user then cancelled it; false leaves it
// to the caller.
bool CSmartCardViewLogic::OnCommand(int commandId) {
    switch (commandId) {
    case 219:
        OnIssueCard();
        return true;
    case 178:
        OnCardLayout();
        return true;
    case 220:
        OnCardWiegand();
        return true;
    case 183:
        DeleteSelectedCards();
        return true;
    default:
        return false;
    }
}
