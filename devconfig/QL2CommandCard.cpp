/*
 * Holds the command card table of a reader inside the form's own copy of its whole configuration
 * block 80, shows it as a two-column list and changes it on the reader. Adding, deleting and
 * clearing share one path: ReadForChange replaces the copy with the reader's block, the handler
 * edits the table in that copy, and WriteChange sends the whole block, records it in the cache and
 * refreshes the page. That order matters, because the write also carries every setting outside the
 * table. m_valid tells whether the copy came from a good read; while it is false the list counts
 * as empty.
 */
#include "devconfig/QL2CommandCard.h"

#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "sdk/terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kQL2CardCount = ql2::kCommandCards.offset;       // +7936
constexpr int kQL2CardEntries = ql2::kCommandCards.offset + 4; // +7940
constexpr int kQL2CardTableBytes = 4 + kQL2CommandCardMax * kQL2CommandCardSize;
// Ties the table size to the range declared for it in the block. The copy to other readers and the
// minimum read size both use this size, so a change of the entry size or the maximum must fit the
// declared range or the build stops.
static_assert(kQL2CardTableBytes == ql2::kCommandCards.length);
constexpr int kQL2CommandCardReader = 16;
constexpr int kQL2PrefixTooLargeId = 49310;

// The loaded text serves as the printf format, so a string used here may hold one unsigned integer
// conversion at most.
QString QL2CardFmt(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

} // namespace

int CQL2CommandCardModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children. The row count follows Count, which
    // drops to 0 when the last read failed.
    return parent.isValid() ? 0 : m_form->Count();
}

QVariant CQL2CommandCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    const QL2CommandCard card = m_form->Entry(index.row());
    return index.column() == 0 ? CQL2CommandCardForm::RowText(card)
                               : CQL2CommandCardForm::CommandText(card.command);
}

QVariant CQL2CommandCardModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1) {
        return {};
    }
    return LoadString(section == 0 ? 30420 : 30421);
}

CQL2CommandCardForm::CQL2CommandCardForm() : m_form(ConfigFormPlan{}, this), m_model(this) {
    ConfigFormPlan plan = QL2FormPlan();
    // The whole block, read on every refresh into the form's own copy; nothing of it in the cache.
    ConfigArea whole;
    whole.type = 80;
    whole.size = kQl2ConfigBlockSize;
    whole.readCapacity = kQl2ConfigBlockSize;
    whole.minReadSize = kQL2CardCount + kQL2CardTableBytes; // the card table read whole
    whole.readEveryRefresh = true;
    whole.readSetsFlag = false;
    plan.areas = {whole};
    // The gate ignores the configuration it is handed and goes by the type of the current device.
    plan.readerGate = [](const CQL2Config&) { return CurrentDeviceType() == kQL2CommandCardReader; };
    plan.gateReasonId = kFormCommandCardText;
    plan.reading.readStatus = false;
    // Each change goes to the reader at once: a refresh shows the reader's table, never a change
    // that failed.
    plan.reading.carryEdits = FormReading::CarryEdits::Never;
    plan.writing.patchRangesOnWrite = false;
    plan.writing.plainFailureBox = true;
    plan.writing.failedReadBoxId = 4511;
    // Apply to other readers: the count and the 16 entries into the reader's own block.
    plan.writing.writeReadsWhole = true; // the block is read whole at write time
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        // The reader's own block read whole: a short answer fails the write and nothing is sent.
        WholeBlock whole;
        int rc = ReadWholeBlock(handle, 80, whole);
        if (rc != 0) {
            form.NoteFailedBlock(80);
            form.NoteFailedRead();
            form.NoteNoRetry();
            return rc;
        }
        std::vector<uint8_t> block = whole.bytes();
        // Both sides use the same offset because the working area is a full block. Only the count
        // and the entries are replaced; the rest of the target's block goes back as it was just
        // read.
        std::memcpy(block.data() + kQL2CardCount, form.Working(0) + kQL2CardCount, kQL2CardTableBytes);
        rc = TQ_WriteConfig(handle, 80, kQl2ConfigBlockSize, block.data());
        if (rc != 0) {
            form.NoteFailedBlock(80);
            return rc;
        }
        if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
            CConfigStore::NoteWritten(*written, 80, block);
        }
        return 0;
    };
    plan.others.clearFlagsOnWrittenTarget = false;
    plan.others.afterTargetWritten = [](CConfigForm&, CTalonisConfig*) {
        if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
            // The authentication-limit form ties its areas to this flag, and those areas lie in
            // the same block 80 that was just written.
            written->bAuthLimitLoaded.Clear();
        }
    };
    // The member starts with an empty plan and is replaced here, once the plan is complete.
    m_form = CConfigForm(plan, this);
}

int CQL2CommandCardForm::Refresh() {
    // Dropped first, so that Count gives 0 until the refresh has succeeded.
    m_valid = false;
    const int ok = m_form.Refresh();
    m_valid = ok != 0;
    if (!ok) {
        ClearEdits();
        m_model.Reset();
    }
    return ok;
}

void CQL2CommandCardForm::ShowConfig() {
    // Must be set before the model is reset, since the model asks Count for its rows and would get
    // 0.
    m_valid = true;
    ClearEdits();
    m_model.Reset();
    if (onShow) {
        onShow();
    }
}

int CQL2CommandCardForm::ReadConfig() {
    // Through the form layer: a failed read empties the list and says why (4511 in the status line).
    return Refresh();
}

int CQL2CommandCardForm::OnApplyToOthers() {
    if (!m_valid) {
        // The list is not the reader's: nothing unseen is sent to other readers.
        if (m_form.HasElement()) {
            AfxMessageBox(QL2CardFmt(4511, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        }
        return 0;
    }
    return m_form.OnApplyToOthers();
}

int CQL2CommandCardForm::Count() const {
    if (!m_valid) {
        return 0;
    }
    const auto count = ReadBlockField(const_cast<CConfigForm&>(m_form).Working(0), kQL2CardCount, 4, false);
    // A stored count beyond the table is cut to its capacity: 200 gives 16, so no row points past
    // the last entry.
    return static_cast<int>(std::min<int64_t>(count, kQL2CommandCardMax));
}

// The index is checked against the capacity of the table, not the current count, so slots behind
// the count can be read too. An index outside the table gives a default card.
QL2CommandCard CQL2CommandCardForm::Entry(int index) const {
    QL2CommandCard card;
    if (index < 0 || index >= kQL2CommandCardMax) {
        return card;
    }
    const uint8_t* e =
        const_cast<CConfigForm&>(m_form).Working(0) + kQL2CardEntries + index * kQL2CommandCardSize;
    card.cardId = static_cast<uint32_t>(ReadBlockField(e, 0, 4, false));
    card.prefix = e[4];
    card.command = e[5];
    card.admin = e[6];
    return card;
}

QString CQL2CommandCardForm::CommandText(int command) {
    // Commands 1, 2 and 3 use the texts 30430, 30431 and 30432; other codes give an empty text.
    return command >= 1 && command <= 3 ? LoadString(30429 + command) : QString();
}

QString CQL2CommandCardForm::RowText(const QL2CommandCard& card) {
    // Prefix 7 with card 1234 reads "007-1234".
    return QString::asprintf("%03d-%d", int(card.prefix), static_cast<int>(card.cardId));
}

void CQL2CommandCardForm::ClearEdits() {
    edits = QL2CommandCardEdits{};
    m_selected = -1;
}

void CQL2CommandCardForm::ShowEntry(int row) {
    if (row < 0 || row >= Count()) {
        ClearEdits();
        return;
    }
    const QL2CommandCard card = Entry(row);
    edits.cardId = card.cardId;
    edits.prefix = card.prefix;
    // Rows start at 0 and commands at 1, so command 3 selects row 2. A code outside 1 to 3 selects
    // row 0.
    edits.commandRow = card.command >= 1 && card.command <= 3 ? card.command - 1 : 0;
    edits.admin = card.admin != 0;
    m_selected = row;
}

void CQL2CommandCardForm::OnCommandChange(int row) {
    edits.commandRow = std::clamp(row, 0, 2);
    // The third command switches the admin option on; choosing another row afterwards leaves it as
    // it is.
    if (edits.commandRow == 2) {
        edits.admin = true;
    }
}

void CQL2CommandCardForm::SetCount(int count) {
    WriteBlockField(m_form.Working(0), kQL2CardCount, 4, count);
}

// Device steps address the reader the page shows, and fall back to the current device when the
// page has none.
uint32_t CQL2CommandCardForm::PageDeviceId() const {
    const CQL2Config* reader = m_form.ReaderElement();
    return reader != nullptr ? static_cast<uint32_t>(reader->nDeviceID) : CurrentDeviceId();
}

// Returns 0 on success, unlike the handlers, which return 1. The working copy is overwritten, so
// row positions taken before the call may no longer fit.
int CQL2CommandCardForm::ReadForChange() {
    // A step that addresses the page's reader first; the list the window shows takes the block
    // once the step has ended.
    const CStepDevice device(PageDeviceId());
    // Read whole: the change is laid over the reader's block as it stands, never over a cut one.
    WholeBlock whole;
    const int rc = RunDeviceStepFor([&] { return ReadWholeBlock(theApp.m_hSdk, 80, whole); });
    if (rc == 0) {
        std::copy(whole.bytes().begin(), whole.bytes().end(), m_form.Working(0));
        m_form.NoteWholeRead(whole);
    }
    m_valid = rc == 0;
    if (rc != 0) {
        // The copy is not the reader's: the list is emptied before the box.
        m_model.Reset();
        AfxMessageBox(QL2CardFmt(4511, CurrentDeviceId()), MB_OK | MB_ICONERROR);
    }
    return rc;
}

int CQL2CommandCardForm::WriteChange() {
    const CStepDevice device(PageDeviceId());
    // Copied before the step, so the bytes sent and the bytes noted in the cache are the same.
    std::vector<uint8_t> block(m_form.Working(0), m_form.Working(0) + kQl2ConfigBlockSize);
    const int rc = RunDeviceStepFor(
        [&] { return TQ_WriteConfig(theApp.m_hSdk, 80, kQl2ConfigBlockSize, block.data()); });
    if (rc != 0) {
        AfxMessageBox(QL2CardFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    if (CQL2Config* written = FindQL2Config(PageDeviceId())) {
        CConfigStore::NoteWritten(*written, 80, block);
    }
    // The result is not passed on: the write has succeeded even if this read fails.
    ReadConfig();
    return 1;
}

int CQL2CommandCardForm::OnReadCard() {
    uint32_t card = 0;
    uint32_t second = 0;
    const CStepDevice device(PageDeviceId());
    const int rc = RunDeviceStepFor([&] { return TQ_ReadCardIDEx(theApp.m_hSdk, &card, &second); });
    if (rc != 0) {
        AfxMessageBox(QL2CardFmt(4511, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Fills the edit fields only; the table changes when OnAdd runs, which also checks the range
    // of the prefix.
    edits.cardId = card;
    edits.prefix = second;
    return 1;
}

int CQL2CommandCardForm::OnAdd() {
    if (!CConfigForm::CanManage()) {
        return 0;
    }
    // The prefix is one byte on the card table: a larger number would name another card.
    if (edits.prefix < 0 || edits.prefix > 255) {
        AfxMessageBox(LoadString(kQL2PrefixTooLargeId), MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (ReadForChange() != 0) {
        return 0;
    }
    const int count = Count();
    if (count >= kQL2CommandCardMax) {
        AfxMessageBox(QString::asprintf(LoadString(4528).toUtf8().constData(), kQL2CommandCardMax), MB_OK);
        return 0;
    }
    // Starts at the first free slot and moves to an existing entry with the same card and prefix.
    // With 5 entries, a match in slot 2 rewrites that slot and the count stays 5; without a match
    // slot 5 is filled and the count becomes 6.
    int at = count;
    for (int i = 0; i < count; ++i) {
        const QL2CommandCard card = Entry(i);
        if (card.cardId == edits.cardId && card.prefix == edits.prefix) {
            at = i;
            break;
        }
    }
    uint8_t* e = m_form.Working(0) + kQL2CardEntries + at * kQL2CommandCardSize;
    WriteBlockField(e, 0, 4, edits.cardId);
    e[4] = static_cast<uint8_t>(edits.prefix);
    e[5] = static_cast<uint8_t>(std::clamp(edits.commandRow, 0, 2) + 1);
    e[6] = edits.admin ? 1 : 0;
    if (at == count) {
        SetCount(count + 1);
    }
    return WriteChange();
}

int CQL2CommandCardForm::OnDelete() {
    if (!CConfigForm::CanManage() || m_selected < 0 || m_selected >= Count()) {
        return 0;
    }
    // The card is remembered by its id and prefix before the fresh read, because the reader's
    // table may have changed and the selected row may now hold another card.
    const QL2CommandCard shown = Entry(m_selected);
    if (ReadForChange() != 0) {
        return 0;
    }
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const QL2CommandCard card = Entry(i);
        if (card.cardId != shown.cardId || card.prefix != shown.prefix) {
            continue;
        }
        uint8_t* entries = m_form.Working(0) + kQL2CardEntries;
        // Closes the gap so the entries stay contiguous. With 5 entries and a match at 1, the 3
        // entries from slot 2 on move down one; for the last entry nothing is moved.
        std::memmove(entries + i * kQL2CommandCardSize, entries + (i + 1) * kQL2CommandCardSize,
                     static_cast<size_t>(count - i - 1) * kQL2CommandCardSize);
        SetCount(count - 1);
        return WriteChange();
    }
    // Reached when the fresh table no longer holds the card; nothing is written.
    AfxMessageBox(60112, MB_OK);
    return 0;
}

int CQL2CommandCardForm::OnDeleteAll() {
    if (!CConfigForm::CanManage()) {
        return 0;
    }
    // The read is needed although the entries are dropped, since the whole block is written back.
    if (ReadForChange() != 0) {
        return 0;
    }
    // The entries stay behind the count.
    SetCount(0);
    return WriteChange();
}
