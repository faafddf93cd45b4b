/*
 * Hands out the right-hand views of the main window by index. Registered creators sit in one
 * shared map; CreateFrameView looks the index up there and falls back to a placeholder when it
 * finds no creator or the creator returns null. The base class can lay a label over a whole view,
 * and an event filter keeps that label at the view's size. The placeholder takes its text from the
 * string table and, for a device view, from the current device, and writes it anew on each show.
 */
#include "frame/ui/FrameView.h"

#include "core/app/PortaviaApp.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "frame/FrameHooks.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

CFrameView::CFrameView(int index, QWidget* parent) : QWidget(parent), m_index(index) {}

namespace {

constexpr int kSelectDeviceText = 71502; // "장치 목록에서 장치를 선택하십시오."

// Keeps the covering label on the whole of its view.
class CCoverFilter : public QObject {
  public:
    // The filter is a child of the label, and the label is a child of the view, so Qt destroys the
    // filter along with them.
    CCoverFilter(QWidget* view, QLabel* cover) : QObject(cover), m_view(view), m_cover(cover) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // No layout manages the covering label, so it has to follow the view's size by hand.
        if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            m_cover->setGeometry(m_view->rect());
            // Children created after the label would otherwise lie on top of it.
            m_cover->raise();
        }
        // False lets the view handle the event itself as well.
        return false;
    }

  private:
    QWidget* m_view;
    QLabel* m_cover;
};

// The map is built at the first call, so a registration made while other static objects are still
// being set up finds it ready.
std::map<int, FrameViewCreator>& Registry() {
    static std::map<int, FrameViewCreator> registry;
    return registry;
}

struct ViewInfo {
    const char* className;
    int nameId;      // the view's name
    int subsystemId; // the work that brings it
};

// Indexed directly by view index, so the order of the rows counts. Row 0 is the blank that an
// index outside the range falls back to.
const ViewInfo kViews[kViewCount + 1] = {
    {"", 0, 0},
    {"CUserListView", 65061, 65073},
    {"CDeviceInfoView", 65062, 65074},
    {"CSmartCardView", 65063, 65076},
    {"CAccessView", 65064, 65077},
    {"CMonitoringListView", 65065, 65078},
    {"CLogListView", 65066, 65078},
    {"CQLAConInfoView", 65067, 65074},
    {"CTalonisInfoView", 65068, 65075},
    {"CReportsListView", 65069, 65078},
    {"CQL2InfoView", 65070, 65074},
    {"CDeviceGroupInfoView", 65071, 65077},
    {"CAccessViewEx", 65072, 65077},
};

bool ShowsDevice(int index) {
    return index == kDeviceInfoView || index == kQLAConInfoView || index == kTalonisInfoView ||
           index == kQL2InfoView;
}

} // namespace

// The label is created at the first text that isn't empty; an empty text before that creates
// nothing.
void CFrameView::ShowNoSelection(const QString& text) {
    if (text.isEmpty()) {
        if (m_noSelection != nullptr) {
            m_noSelection->hide();
        }
        return;
    }
    if (m_noSelection == nullptr) {
        m_noSelection = new QLabel(this);
        m_noSelection->setObjectName(QStringLiteral("NoSelection"));
        m_noSelection->setAlignment(Qt::AlignCenter);
        m_noSelection->setWordWrap(true);
        m_noSelection->setAutoFillBackground(true);
        // Installed together with the label, so later calls don't add a second filter.
        installEventFilter(new CCoverFilter(this, m_noSelection));
    }
    m_noSelection->setText(text);
    // The view may already be on screen with no resize to come, so the size is set here too.
    m_noSelection->setGeometry(rect());
    m_noSelection->raise();
    m_noSelection->show();
}

QString CFrameView::NoSelectionText() const {
    // Asks isHidden rather than isVisible, so the text is also reported while the view itself
    // isn't on screen yet.
    return m_noSelection != nullptr && !m_noSelection->isHidden() ? m_noSelection->text() : QString();
}

void ShowDeviceViewSelectionState(IFrameViewOps* view, int viewIndex) {
    // A null view, or one that isn't a CFrameView, casts to null and is left alone.
    auto* frameView = dynamic_cast<CFrameView*>(view);
    if (frameView == nullptr || !ShowsDevice(viewIndex)) {
        return;
    }
    frameView->ShowNoSelection(IsDeviceNodeKind(g_SelectedNodeKind) ? QString()
                                                                    : LoadString(kSelectDeviceText));
}

void RegisterFrameView(int index, FrameViewCreator creator) {
    // An index outside the range is dropped without a word.
    if (index >= 1 && index <= kViewCount) {
        Registry()[index] = std::move(creator);
    }
}

void CFrameView::CompleteBuild() {
    // The base class answers false at once, so a view without parts ends here directly. An
    // override has to return false at some point or this loop doesn't end.
    while (BuildNextPart()) {
    }
}

CFrameView* CreateFrameView(int index, QWidget* parent, bool inParts) {
    auto found = Registry().find(index);
    // An empty function can be registered, and calling it would throw, so it counts as not
    // registered.
    if (found != Registry().end() && found->second) {
        if (CFrameView* view = found->second(parent)) {
            if (!inParts) {
                view->CompleteBuild();
            }
            return view;
        }
    }
    return new CPlaceholderView(index, parent);
}

QString FrameViewClassName(int index) {
    return index >= 1 && index <= kViewCount ? QString::fromLatin1(kViews[index].className) : QString();
}

CPlaceholderView::CPlaceholderView(int index, QWidget* parent) : CFrameView(index, parent) {
    setObjectName(FrameViewClassName(index));
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Sets the text already at construction, so Text() has an answer before the first show.
    UpdateText();
}

QString CPlaceholderView::Text() const {
    return m_label->text();
}

void CPlaceholderView::UpdateText() {
    const int index = ViewIndex();
    const ViewInfo& info = kViews[index >= 1 && index <= kViewCount ? index : 0];
    QString text =
        LoadString(65060).arg(FrameViewClassName(index) + QStringLiteral(" — ") + LoadString(info.nameId),
                              LoadString(info.subsystemId));
    if (ShowsDevice(index)) {
        // The device the window made current last (by the device pane's selection).
        const uint32_t currentId = theApp.WindowCurrentDevice().nDeviceID;
        // Device number 0 stands for no current device and isn't looked up.
        const CDeviceRecord* device =
            currentId != 0 ? g_DeviceMap.Lookup(static_cast<int>(currentId)) : nullptr;
        text += QStringLiteral("\n\n");
        if (device) {
            // The version holds thousands and a three-digit rest: 1204 shows as 1.204 and 2005 as
            // 2.005. Zero or less shows a dash.
            const QString firmware = device->nFirmwareVersion > 0
                                         ? QString::asprintf("%d.%03d", device->nFirmwareVersion / 1000,
                                                             device->nFirmwareVersion % 1000)
                                         : QStringLiteral("-");
            text += LoadString(65079).arg(device->strName, QString::number(device->nDeviceID),
                                          QString::number(device->nDeviceType), firmware);
        } else {
            text += LoadString(65081);
        }
    }
    m_label->setText(text);
}

void CPlaceholderView::showEvent(QShowEvent* event) {
    // The current device may have changed while the view was hidden.
    UpdateText();
    CFrameView::showEvent(event);
}

void CPlaceholderView::ShowCount() {
    calls << QStringLiteral("ShowCount");
}

void CPlaceholderView::ShowDeviceCount() {
    calls << QStringLiteral("ShowDeviceCount");
    const QString text =
        QString::asprintf(LoadString(30109).toUtf8().constData(), unsigned(g_DeviceMap.GetCount()));
    SetFrameStatusText(text);
}

int CPlaceholderView::SendToAllDevices() {
    calls << QStringLiteral("SendToAllDevices");
    return sendResult;
}

void CPlaceholderView::CancelScheduledDownload() {
    calls << QStringLiteral("CancelScheduledDownload");
    scheduled = false;
}

bool CPlaceholderView::OnViewCommand(int commandId) {
    calls << QStringLiteral("Command %1").arg(commandId);
    return true;
}

void CPlaceholderView::LoadUserEvents(int reload) {
    calls << QStringLiteral("LoadUserEvents");
    CallRequiredHook("FrameHooks.loadTnaUserEvents", FrameHooks().loadTnaUserEvents, false, reload);
}
