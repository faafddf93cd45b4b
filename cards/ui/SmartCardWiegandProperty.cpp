/*
 * Ties the card Wiegand wizard to the smart-card manage right. The right is asked anew at each
 * activation of the kind page and each completeness check of the parity page, so no page keeps an
 * answer that could go stale.
 */
#include "cards/ui/SmartCardWiegandProperty.h"

#include "core/StringTable.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"

#include <QRadioButton>

namespace {

constexpr int kCardWiegandCaptionId = 48911;
constexpr int kCardCustomKindTextId = 48912;

bool CardWiegandMayEdit() {
    return theApp.HasManageAuthority(kManageSmartCards) != 0;
}

} // namespace

CSmartCardWiegandType::CSmartCardWiegandType(CWiegandSheet* sheet) : CWiegandType(sheet, false) {
    KindRadio(2)->setText(LoadString(kCardCustomKindTextId));
}

void CSmartCardWiegandType::OnSetActive() {
    // The base page runs first, so the enabling below has the last word on the radios.
    CWiegandType::OnSetActive();
    const bool mayEdit = CardWiegandMayEdit();
    for (int i = 0; i < 3; ++i) {
        KindRadio(i)->setEnabled(mayEdit);
    }
}

bool CSmartCardWiegandParity::isComplete() const {
    return CardWiegandMayEdit() && CWiegandParity::isComplete();
}

CSmartCardWiegandProperty::CSmartCardWiegandProperty(QWidget* parent)
    : CWiegandSheet(WiegandLayout::Settings(), parent) {
    setWindowTitle(LoadString(kCardWiegandCaptionId));
    AddWiegandPage(&m_type);
    AddWiegandPage(&m_format);
    AddWiegandPage(&m_parity);
}
