/*
 * Runs the deny-list form: it loads the list through the form layer, sends adds and deletes
 * straight to the device, and copies the whole list to other devices. MakePlan hands the layer its
 * gates and the read and write functions, which work on m_list. An add puts the accepted entry
 * into m_list, while a delete changes the device alone and then reads the list again through
 * Refresh. Both end in FillList when they succeed, which resets the selection and counts and
 * pushes the members to the page through onShow.
 */
#include "devconfig/BlacklistForm.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

constexpr int kBlacklistMinFirmware = FirmwareVersion("1.42");
constexpr int kBlacklistDeviceType = 8;
constexpr int kBlacklistEmptiedTextId = 48600;

QString BlacklistFmt(int id, uint32_t value) {
    // The text has to hold a single unsigned placeholder for value. The temporary UTF-8 bytes live
    // until the whole expression ends, so the pointer stays valid during formatting.
    return QString::asprintf(LoadString(id).toUtf8().constData(), value);
}

void BlacklistWaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

} // namespace

CBlacklistForm::CBlacklistForm(int capacity, BlacklistDevice device)
    : m_list(capacity, std::move(device)), m_model(&m_list), m_form(ConfigFormPlan{}, this),
      m_nDeviceType(kBlacklistDeviceType), m_nMinFirmware(kBlacklistMinFirmware) {
    // Each change of m_list resets the table model through this hook, so callers of Take, Took and
    // Clear need no reload of their own for the table.
    m_list.changed = [this] { m_model.Reload(); };
    m_nRemaining = static_cast<uint32_t>(m_list.Remaining());
    // The plan cannot be built in the initializer list: m_form is declared before m_bReaderRule,
    // m_nDeviceType and m_nMinFirmware, so these are not yet set when m_form is constructed. It
    // starts with an empty plan and gets the real one here.
    m_form = CConfigForm(MakePlan(), this);
}

ConfigFormPlan CBlacklistForm::MakePlan() {
    ConfigFormPlan plan;
    plan.nodeKinds = {3, 6, 8, 9, 10};
    plan.readerElement = m_bReaderRule;
    // The device of the form: its type and firmware from the device record.
    const auto hasList = [this] {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
        return record != nullptr && record->nFirmwareVersion >= m_nMinFirmware &&
               record->nDeviceType == m_nDeviceType;
    };
    plan.gate = [hasList](const CTalonisConfig&) { return hasList(); };
    plan.readerGate = [hasList](const CQL2Config&) { return hasList(); };
    plan.gateReasonId = m_bReaderRule ? kFormReaderBlacklistText : kFormTerminalBlacklistText;
    // The list: read whole on every refresh, never cached, written whole to other devices.
    ConfigArea list;
    list.readEveryRefresh = true;
    list.readSetsFlag = false;
    // There is no cached block behind this area, so both accessors give null and the entries
    // travel through m_fetched and m_list instead.
    list.elementBlock = [](CTalonisConfig&) -> uint8_t* { return nullptr; };
    list.readerBlock = [](CQL2Config&) -> uint8_t* { return nullptr; };
    plan.areas = {list};
    // The list is changed on the terminal at once: a refresh shows the terminal's.
    plan.reading.carryEdits = FormReading::CarryEdits::Never;
    // The read runs in a device step: it only fetches; the list (which the window's table shows)
    // takes what came once the step has ended.
    plan.reading.readAreas = [this](CConfigForm&, int, const std::vector<int>&) {
        return m_list.Fetch(m_fetched);
    };
    plan.reading.afterRead = [this](CConfigForm&) { m_list.Take(std::move(m_fetched)); };
    plan.writing.enableBracket = false;
    plan.others.isTarget = [](const CDeviceRecord& record) {
        return record.nDeviceType == 8 || record.nDeviceType == 17;
    };
    // A failed copy ends the walk without a question; the line says whether the device's list was
    // emptied before the failure.
    plan.writing.writeConfig = [this](CConfigForm& form, int) {
        bool emptied = false;
        const int rc = WriteBlacklist(&emptied);
        if (rc != 0) {
            if (emptied) {
                form.NoteFailedWhat(LoadString(kBlacklistEmptiedTextId));
            }
            form.NoteNoRetry();
        }
        return rc;
    };
    return plan;
}

void CBlacklistForm::UseReaderRule() {
    // The flag has to be set before MakePlan, which copies it into readerElement and the choice of
    // reason text. The gates read the other two members when they run, but the flag's effects need
    // a rebuilt plan.
    m_bReaderRule = true;
    m_nDeviceType = 17;
    m_nMinFirmware = FirmwareVersion("1.09");
    m_form = CConfigForm(MakePlan(), this);
}

bool CBlacklistForm::DeleteEnabled() const {
    return m_bEnabled && m_bRowSelected && CConfigForm::CanManage();
}

void CBlacklistForm::Enable(int enable) {
    m_bEnabled = enable != 0;
    if (onEnable) {
        onEnable(enable);
    }
}

void CBlacklistForm::Show() {
    if (onShow) {
        onShow();
    }
}

bool CBlacklistForm::Collect() {
    // Without a hook there is nothing to take from the page, and the members count as good.
    return !onCollect || onCollect();
}

int CBlacklistForm::Refresh() {
    const int ok = m_form.Refresh();
    m_pElement = m_form.Element();
    m_bHasElement = m_form.HasElement();
    // Covers a device that has its element but whose refresh failed: the page then shows an empty
    // list instead of the entries of an earlier read.
    if (!ok && m_bHasElement) {
        m_list.Take({}); // nothing of a failed read is kept
        FillList();
    }
    return ok;
}

void CBlacklistForm::EnableControls(int enable) {
    Enable(enable);
}

void CBlacklistForm::ClearControls() {
    // Nothing of the device shown before stays in the list.
    m_list.Clear();
    FillList();
}

void CBlacklistForm::FillList() {
    m_model.Reload();
    // Clears both number fields but leaves the kind radio, so after an add the next number of the
    // same kind can be typed at once.
    SelectEntry(-1);
    m_bRowSelected = false;
    if (onSelectRow) {
        onSelectRow(-1);
    }
    // The counts are set after SelectEntry has already pushed the members, so the last Show is
    // what brings them to the page.
    m_nShownCount = static_cast<uint32_t>(m_list.Count());
    m_nRemaining = static_cast<uint32_t>(m_list.Remaining());
    Show();
}

void CBlacklistForm::SelectEntry(int index) {
    m_nCardNumber = 0;
    m_nUserId = 0;
    if (index >= 0 && index < m_list.Count()) {
        const TQBlacklistEntry& entry = m_list.At(index);
        // Only a card entry selects the card radio; an entry of another kind is shown as a user
        // ID. The number that does not apply stays 0.
        if (entry.kind == kBlacklistCard) {
            m_nKindRadio = 1;
            m_nCardNumber = entry.value;
        } else {
            m_nKindRadio = 0;
            m_nUserId = entry.value;
        }
    }
    Show();
}

void CBlacklistForm::OnKindChange() {
    // The result is ignored: even when a number is bad, Show still has to run so that the page
    // follows the new kind.
    Collect();
    Show();
}

void CBlacklistForm::OnListClick(int row) {
    SelectEntry(row);
    m_bRowSelected = row >= 0 && row < m_list.Count();
    Show();
}

int CBlacklistForm::OnAdd() {
    // Collect comes last, so a page that may not be changed is not asked for its numbers.
    if (!CConfigForm::CanManage() || !m_bEnabled || !Collect()) {
        return 0;
    }
    const uint8_t kind = m_nKindRadio == 1 ? kBlacklistCard : kBlacklistUserId;
    const uint32_t number = m_nKindRadio == 1 ? m_nCardNumber : m_nUserId;
    const TQBlacklistEntry entry = MakeBlacklistEntry(kind, number);
    // Taken once before the step, so the device addressed and the one named in an error message
    // are the same.
    const uint32_t deviceId = CurrentDeviceId();
    CBlacklistEntries::AddResult result = m_list.CanAdd(entry);
    if (result == CBlacklistEntries::AddResult::Added) {
        // The device call is a device step that addresses the form's device again first; the list
        // the window's table shows takes the entry once the device took it.
        BlacklistWaitCursor(true);
        int rc = 0;
        {
            // The inner braces end this object before the cursor is restored and the list is
            // touched.
            const CStepDevice device(deviceId);
            rc = RunDeviceStepFor([&] { return m_list.AddOnDevice(entry); });
        }
        BlacklistWaitCursor(false);
        if (rc == 0) {
            m_list.Took(entry);
        } else {
            result = CBlacklistEntries::AddResult::Failed;
        }
    }
    switch (result) {
    case CBlacklistEntries::AddResult::Full:
        AfxMessageBox(BlacklistFmt(4534, static_cast<uint32_t>(m_list.Capacity())), MB_OK);
        return 0;
    case CBlacklistEntries::AddResult::Duplicate:
        AfxMessageBox(4535, MB_OK);
        return 0;
    case CBlacklistEntries::AddResult::Failed:
        AfxMessageBox(BlacklistFmt(4512, deviceId), MB_OK | MB_ICONERROR);
        return 0;
    case CBlacklistEntries::AddResult::Added:
        break;
    }
    FillList();
    return 1;
}

int CBlacklistForm::OnDelete() {
    if (!CConfigForm::CanManage() || !m_bEnabled || !Collect()) {
        return 0;
    }
    // The entry comes from the fields, not the selected row. Clicking a row merely fills those
    // fields, so a typed number can be deleted even if the list does not show it.
    const uint8_t kind = m_nKindRadio == 1 ? kBlacklistCard : kBlacklistUserId;
    const uint32_t number = m_nKindRadio == 1 ? m_nCardNumber : m_nUserId;
    // SelectEntry leaves 0 when no row is chosen, so 0 counts as nothing to delete.
    if (number == 0) {
        return 0;
    }
    // Device steps (the list itself is not changed by them).
    const TQBlacklistEntry entry = MakeBlacklistEntry(kind, number);
    if (RunDeviceStepFor([&] { return m_list.Remove(entry); }) != 0) {
        AfxMessageBox(BlacklistFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Remove left m_list unchanged, so the deleted row goes away through this new read, whose
    // result is returned.
    return Refresh();
}

int CBlacklistForm::OnDeleteAll() {
    if (!CConfigForm::CanManage() || !m_bEnabled) {
        return 0;
    }
    // Asked before the device is touched; an answer other than Yes leaves the device and the list
    // as they are.
    if (AfxMessageBox(4536, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 0;
    }
    if (RunDeviceStepFor([&] { return m_list.RemoveAll(); }) != 0) {
        AfxMessageBox(BlacklistFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    return Refresh();
}

int CBlacklistForm::OnApplyToOthers() {
    return m_form.OnApplyToOthers();
}
