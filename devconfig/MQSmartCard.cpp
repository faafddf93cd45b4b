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
    // The layout goes over one read on this line: a target of "다른 장치에 적용" and a reader whose
    // layout was not read on the line open now (an ignored read shows a cleared layout; the line may
    // have been opened again since the read) are read first, at write time. A target takes the tab's
    // whole layout; the tab's own reader takes only the user's edits (the fields of the tab's layout
    // that differ from the one read before, which the cache keeps) over what it holds now.
    const CMQReaderConfig* element = Element();
    MQCardLayout layout = m_grid.Layout();
    if (WritingTarget() || element == nullptr || element->bLayoutLoaded == 0) {
        uint8_t held[8] = {};
        if (const int rc = MQ_GetCardLayout(held); rc != 0) {
            return rc;
        }
        if (!WritingTarget() && element != nullptr) {
            const MQCardLayout read = MQCardLayout::FromBytes(element->cardLayout.data());
            const MQCardLayout now = MQCardLayout::FromBytes(held);
            const auto lay = [](auto edited, auto before, auto heldNow) {
                return edited != before ? edited : heldNow;
            };
            layout.templateSize = lay(layout.templateSize, read.templateSize, now.templateSize);
            layout.header = lay(layout.header, read.header, now.header);
            layout.start1 = lay(layout.start1, read.start1, now.start1);
            layout.count1 = lay(layout.count1, read.count1, now.count1);
            layout.start2 = lay(layout.start2, read.start2, now.start2);
            layout.count2 = lay(layout.count2, read.count2, now.count2);
        }
    }
    uint8_t bytes[8] = {};
    layout.ToBytes(bytes);
    const int rc = MQ_SetCardLayout(bytes);
    if (rc != 0) {
        return rc;
    }
    // The layout written is the tab's from here on (the cache takes it once confirmed).
    m_grid.SetLayout(layout);
    // A save the reader refuses fails the write: the layout would not outlast a restart.
    return MQ_Save();
}

void CMQSmartCardTab::SetDefaults() {
    m_grid.ShowLayout(MQCardLayout::Defaults());
}
