// The right-hand views of the main window: their common base, the registry through which each
// subsystem puts its view in (index to creator), and the placeholder a view index shows until
// its subsystem has registered the real view.
#pragma once

#include "frame/FrameViewOps.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;

// A view of the right-hand area.
class CFrameView : public QWidget, public IFrameViewOps {
    Q_OBJECT
  public:
    explicit CFrameView(int index, QWidget* parent = nullptr);
    int ViewIndex() const { return m_index; }

    // A device view with no device selected: the text covers the whole view (its fields and tabs
    // hidden behind it); an empty text shows the view again.
    void ShowNoSelection(const QString& text);
    // The covering text while it shows, else empty.
    QString NoSelectionText() const;

    // A view with many pages may leave them out of its construction and build them here, one part a
    // call, so that a window coming up in stages serves its events between two parts. Builds the next
    // part and says so; false once there is none left (nothing is built then).
    virtual bool BuildNextPart() { return false; }
    // Builds every part left.
    void CompleteBuild();

  private:
    int m_index;
    QLabel* m_noSelection = nullptr; // "NoSelection"
};

// Covers a device view (2, 7, 8, 10) with "select a device" while the node selected in the device
// tree is no device ("모든 장치", a link), and uncovers it for a device.
void ShowDeviceViewSelectionState(IFrameViewOps* view, int viewIndex);

using FrameViewCreator = std::function<CFrameView*(QWidget* parent)>;

// Puts a subsystem's view in for an index (1 to 12); replaces an earlier registration.
void RegisterFrameView(int index, FrameViewCreator creator);
// The registered view of an index, or its placeholder: complete, or (inParts) with the parts that
// BuildNextPart builds still to come.
CFrameView* CreateFrameView(int index, QWidget* parent, bool inParts = false);
// The class name of a view index ("CUserListView" ...), empty outside 1 to 12.
QString FrameViewClassName(int index);

// Stands for a view whose subsystem has not registered it yet: shows the view's name and the work
// that brings it, records the operations called on it, and (views 2, 7, 8 and 10) shows the
// current device.
class CPlaceholderView : public CFrameView {
    Q_OBJECT
  public:
    CPlaceholderView(int index, QWidget* parent = nullptr);

    // Operations called so far, by name ("ShowCount", "Command 130" ...).
    QStringList calls;
    // What the log placeholder answers.
    bool scheduled = false;
    bool hasGrid = false;
    int sendResult = 0;
    unsigned eventCount = 0;

    QString Text() const;

    void ReloadAllLists() override { calls << QStringLiteral("ReloadAllLists"); }
    void RefreshAllRows() override { calls << QStringLiteral("RefreshAllRows"); }
    void LoadCardList(int) override { calls << QStringLiteral("LoadCardList"); }
    void LoadUserEvents(int reload) override;
    void RebuildDoorList(bool) override { calls << QStringLiteral("RebuildDoorList"); }
    void ShowCount() override;
    void ShowDeviceCount() override;
    // The device views show the current device.
    void RefreshDeviceView() override { UpdateText(); }
    void UpdateCaptionText() override { calls << QStringLiteral("UpdateCaptionText"); }
    int SendToAllDevices() override;
    bool HasGrid() const override { return hasGrid; }
    void CancelScheduledDownload() override;
    void ApplyRowCount() override { calls << QStringLiteral("ApplyRowCount"); }
    bool IsDownloadScheduled() const override { return scheduled; }
    void SetDownloadedFlag() override { calls << QStringLiteral("SetDownloadedFlag"); }
    unsigned EventCount() const override { return eventCount; }
    void RefreshForm() override { calls << QStringLiteral("RefreshForm"); }
    void ReloadCodes(int table) override { calls << QStringLiteral("ReloadCodes %1").arg(table); }
    bool OnViewCommand(int commandId) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void UpdateText();
    QLabel* m_label;
};
