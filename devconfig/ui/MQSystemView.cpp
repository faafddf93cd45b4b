/*
 * Shows the system parameters in combo boxes and passes the user's choices to CMQSystemTab as list
 * indexes. Eight of the boxes share OnComboChange, which writes the index into the logic's
 * selections and then reports the change; the operation mode goes to a handler of its own in the
 * logic. ShowConfig works the other way and raises m_showing, without which filling the boxes
 * would come back as user changes.
 */
#include "devconfig/ui/MQSystemView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/MQInfoView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// An index outside the list selects nothing: with 4 items, 3 is selected, while 4 and -1 both give
// -1.
void MQSysSelect(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace

CDeviceParameterView::CDeviceParameterView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceParameterView"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    m_scanWait = AddCombo(grid, 0, 0, LoadString(36300), 1003, MQScanWaitItems());
    m_security = AddCombo(grid, 1, 0, LoadString(36301), 1005, MQSecurityItems());
    m_quality = AddCombo(grid, 2, 0, LoadString(36302), 1011, MQImageQualityItems());
    m_mode = AddCombo(grid, 3, 0, LoadString(36303), 1006, MQOperationModeItems());
    m_authTimeout = AddCombo(grid, 4, 0, LoadString(36304), 1037, MQAuthTimeoutItems());
    m_sensitivity = AddCombo(grid, 0, 2, LoadString(36305), 1009, MQSensitivityItems());
    // AddCombo returns just the combo box, so the label is fetched back from its grid cell; row
    // and column must match those of the sensitivity call above.
    m_sensitivityLabel = qobject_cast<QLabel*>(grid->itemAtPosition(0, 2)->widget());
    m_sensitivityLabel->setObjectName(QStringLiteral("ctl404"));
    m_fast = AddCombo(grid, 1, 2, LoadString(36306), 1038, MQFastIdentifyItems());
    m_baud = AddCombo(grid, 2, 2, LoadString(36307), 1007, MQBaudItems());
    auto* isoLabel = new QLabel(LoadString(36308), this);
    m_iso = new QLineEdit(this);
    m_iso->setObjectName(QStringLiteral("ctl1013"));
    m_iso->setReadOnly(true);
    grid->addWidget(isoLabel, 3, 2);
    grid->addWidget(m_iso, 3, 3);
    m_fakeFinger = AddCombo(grid, 4, 2, LoadString(36309), 1488, {});
    m_fakeFinger->addItem(LoadString(30003) + '*', 0);
    m_fakeFinger->addItem(LoadString(30002), 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(MakeButtonRow(&m_logic, 1031));

    // Connected after the lists are filled, because the first item added to an empty combo box
    // becomes current and emits currentIndexChanged.
    for (QComboBox* combo :
         {m_scanWait, m_security, m_quality, m_authTimeout, m_sensitivity, m_fast, m_baud, m_fakeFinger}) {
        // The id comes back out of the object name set by AddCombo: "ctl1003" without its first
        // three characters gives 1003.
        const int id = combo->objectName().mid(3).toInt();
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, id](int index) { OnComboChange(id, index); });
    }
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing) {
            m_logic.OnOperationModeChange(index);
        }
    });
    m_logic.SetHost(this);
    EnableControls(0);
}

QComboBox* CDeviceParameterView::Combo(int id) const {
    return findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id));
}

int CDeviceParameterView::Refresh() {
    return m_logic.Refresh();
}

void CDeviceParameterView::OnComboChange(int id, int index) {
    if (m_showing) {
        return;
    }
    MQSystemSelections& s = m_logic.Selections();
    switch (id) {
    case 1003:
        s.nScanWait = index;
        break;
    case 1005:
        // The extra entry sits at index kMQSecurityLevels, right after the known levels. Returning
        // here also skips OnSelectionChange, so picking it does not count as a change.
        if (index >= kMQSecurityLevels) {
            return; // the entry of a kept unknown code: the level stays as read
        }
        s.nSecurity = index;
        break;
    case 1011:
        s.nImageQuality = index;
        break;
    case 1037:
        s.nAuthTimeout = index;
        break;
    case 1009:
        s.nSensitivity = index;
        break;
    case 1038:
        s.nFastIdentify = index;
        break;
    case 1007:
        s.nBaudIndex = index;
        break;
    case 1488:
        s.nFakeFinger = index;
        break;
    default:
        return;
    }
    m_logic.OnSelectionChange();
}

void CDeviceParameterView::EnableControls(int enable) {
    CMQTabView::EnableControls(enable);
    if (enable != 0) {
        EnableBySensor();
    }
}

void CDeviceParameterView::EnableBySensor() {
    // The scan-wait box serves as the probe for the tab's state, since neither the sensor rule nor
    // the firmware rule below touches it.
    if (!m_scanWait->isEnabled()) {
        return; // the whole tab is off
    }
    const bool fc = m_logic.SensorIsFC();
    m_sensitivity->setEnabled(!fc);
    m_sensitivityLabel->setEnabled(!fc);
    m_fakeFinger->setEnabled(m_logic.FirmwareHasIso());
}

void CDeviceParameterView::ShowConfig() {
    m_showing = true;
    const MQSystemSelections& s = m_logic.Selections();
    MQSysSelect(m_mode, s.nOperationMode);
    m_iso->setText(m_logic.IsoText());
    // Without the firmware support the box is just shown empty; nFakeFinger keeps its value, as
    // m_showing stops the -1 from being written back.
    MQSysSelect(m_fakeFinger, m_logic.FirmwareHasIso() ? s.nFakeFinger : -1);
    // A code the list does not know shows as such, as an entry after the list.
    while (m_security->count() > kMQSecurityLevels) {
        // Removing at the same index each time works because the next entry moves up into it.
        m_security->removeItem(kMQSecurityLevels);
    }
    // An unknown choice carries its code within nSecurity itself. The code is taken out for the
    // text, and the new entry lands at index kMQSecurityLevels, as the loop above has cut the list
    // back to the known levels.
    if (MQIsUnknownChoice(s.nSecurity)) {
        m_security->addItem(MQUnknownChoiceText(MQUnknownChoiceCode(s.nSecurity)));
        MQSysSelect(m_security, kMQSecurityLevels);
    } else {
        MQSysSelect(m_security, s.nSecurity < kMQSecurityLevels ? s.nSecurity : -1);
    }
    MQSysSelect(m_scanWait, s.nScanWait);
    MQSysSelect(m_sensitivity, m_logic.SensorIsFC() ? -1 : s.nSensitivity);
    MQSysSelect(m_quality, s.nImageQuality);
    MQSysSelect(m_authTimeout, s.nAuthTimeout);
    MQSysSelect(m_fast, s.nFastIdentify);
    MQSysSelect(m_baud, s.nBaudIndex);
    m_showing = false;
}

void InstallDeviceParameterView() {
    RegisterMQReaderTab(kMQTabSystem, [](QWidget* parent) { return new CDeviceParameterView(parent); });
}
