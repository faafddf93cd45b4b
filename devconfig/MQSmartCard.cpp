#include "devconfig/MQSmartCard.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

namespace {

constexpr int kMQQuilletSmart = 2;

MQTabOptions MQSmartCardOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bLayoutLoaded;
    o.gate = [](const CMQReaderConfig&) { return CurrentReaderModuleType() == kMQQuilletSmart; };
    o.gateReasonId = kFormSmartCardText;
    o.showAfterFailedRead = false;
    o.failureTextId = 2128;
    o.failureTextWithSdkText = true;
    o.abortShowsStatus = false;
    o.afterApply = MQTabOptions::AfterApply::RefreshAlways;
    o.moduleType2Targets = true;
    o.readRunsSteps = true;
    return o;
}

} // namespace

CMQSmartCardTab::CMQSmartCardTab() : CMQTab(MQSmartCardOptions()) {
    m_grid.ShowLayout(MQCardLayout::Defaults());
}

bool CMQSmartCardTab::ReaderHasCards() {
    return CurrentDeviceConnected() && CurrentReaderModuleType() == kMQQuilletSmart;
}

int CMQSmartCardTab::Refresh() {
    // The tab's layout starts cleared; a read (or this reader's cache) fills it.
    m_grid.ShowLayout(MQCardLayout::Cleared());
    const int rc = CMQTab::Refresh();
    m_grid.SetGreyed(!ReaderHasCards());
    // The grid is drawn again in every case.
    if (Host() != nullptr) {
        Host()->ShowConfig();
    }
    return rc;
}

void CMQSmartCardTab::FromCache(const CMQReaderConfig& element) {
    m_grid.ShowLayout(MQCardLayout::FromBytes(element.cardLayout.data()));
}

void CMQSmartCardTab::ToCache(CMQReaderConfig& element) const {
    m_grid.Layout().ToBytes(element.cardLayout.data());
}

int CMQSmartCardTab::ReadArea(bool& loaded) {
    uint8_t bytes[8] = {};
    int answer = 0;
    const int rc = ReadAsking(
        2122, [&] { return MQ_GetCardLayout(bytes); }, answer);
    if (rc == 0) {
        m_grid.ShowLayout(MQCardLayout::FromBytes(bytes));
        loaded = true;
        return 0;
    }
    m_grid.ShowLayout(MQCardLayout::Cleared());
    if (answer == IDABORT) {
        HidePopups();
        return rc;
    }
    // Ignore: the cleared layout is shown as if read (the loaded flag stays clear).
    return 0;
}

int CMQSmartCardTab::WriteArea() {
    // The layout goes whole, over one read on this line: a target of "다른 장치에 적용" and a reader
    // whose layout was not read on the line open now (an ignored read shows a cleared layout; the
    // line may have been opened again since the read) are read first, at write time.
    const CMQReaderConfig* element = Element();
    if (WritingTarget() || element == nullptr || element->bLayoutLoaded == 0) {
        uint8_t held[8] = {};
        if (const int rc = MQ_GetCardLayout(held); rc != 0) {
            return rc;
        }
    }
    uint8_t bytes[8] = {};
    m_grid.Layout().ToBytes(bytes);
    const int rc = MQ_SetCardLayout(bytes);
    if (rc != 0) {
        return rc;
    }
    // A save the reader refuses fails the write: the layout would not outlast a restart.
    return MQ_Save();
}

void CMQSmartCardTab::SetDefaults() {
    m_grid.ShowLayout(MQCardLayout::Defaults());
}
