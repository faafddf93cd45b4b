// The device search of the add-device dialog. One worker thread, woken once per "검색", opens the
// chosen link through the connection manager, asks the devices on it for their IDs and hands every
// device the registry does not know yet to the window's thread, which puts it into g_DeviceMap as a
// new record (bNew set) with its configuration-cache entry before the search's closing reports
// arrive. The worker touches no widget and changes no shared map: what it reports goes through a
// sink, whose dialog-side form forwards it by queued signals.
#pragma once

#include "core/DeviceRecord.h"
#include "core/ThreadHandOver.h"
#include "core/app/ConnectionInfo.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// The choices one search runs with, copied from the dialog when "검색" is pressed.
struct CSearchRequest {
    int nKind = 1;               // 0 module-protocol readers, 1 Talonis terminals, 2 Quillet Plus readers
    int nComPortIndex = 0;       // serial line: 0 every port COM1 to COM8, n only COMn
    QString strDriveMount;       // USB memory: where the chosen removable drive is mounted
    ConnectionInfo connection{}; // link type, port and baud texts, address, TCP port
};

// What a search reports, in this order: EnableControls(false), log lines, the LAN and USB-memory
// findings, the handle it leaves open, EnableControls(true).
class ISearchSink {
  public:
    virtual ~ISearchSink() = default;
    virtual void EnableControls(bool enable) = 0;
    virtual void AppendLog(const QString& line) = 0;
    // Readers found by a LAN search (only when some were).
    virtual void LanFound(int count) = 0;
    // A USB memory gave new virtual terminals: the tree gets one more drive node.
    virtual void UsbDriveAdded() = 0;
    // The terminal handle the search left open as its link (the found records hold it), -1 none.
    virtual void SearchLinkLeftOpen(int handle) = 0;
};

// The dialog's side of the worker: lives on the dialog's thread, so every signal the worker emits
// reaches the dialog queued.
class CSearchEvents : public QObject, public ISearchSink {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Each call hands what the worker wrote so far (the found records among it) to the dialog, whose
    // queued slots take it over (MarkTakeOver on this object).
    void EnableControls(bool enable) override {
        MarkHandOver(this);
        emit enableControls(enable);
    }
    void AppendLog(const QString& line) override {
        MarkHandOver(this);
        emit appendLog(line);
    }
    void LanFound(int count) override {
        MarkHandOver(this);
        emit lanFound(count);
    }
    void UsbDriveAdded() override {
        MarkHandOver(this);
        emit usbDriveAdded();
    }
    void SearchLinkLeftOpen(int handle) override {
        MarkHandOver(this);
        emit searchLinkLeftOpen(handle);
    }

  signals:
    void enableControls(bool enable);
    void appendLog(const QString& line);
    void lanFound(int count);
    void usbDriveAdded();
    void searchLinkLeftOpen(int handle);
};

// Worker state: 1 while the worker exists; the sink it serves (the dialog constructed last); its own
// copy of the dialog's link, which it changes as it goes.
extern std::atomic<int> g_bSearchThreadRunning;
extern std::atomic<ISearchSink*> g_SearchDialog;
extern ConnectionInfo g_SearchConnection;

// The number of USB-memory drive nodes in the device tree (defined with the tree in
// frame/DeviceTree.h; a search that finds virtual terminals adds one).
extern int g_UsbDriveNodeCount;

// Starts the worker when none runs; in every case the sink becomes the one it serves.
void StartSearchThread(ISearchSink* dialog);
// Hands the worker a request and wakes it once; false (and the request dropped) when a wake-up is
// already pending.
bool WakeSearchThread(const CSearchRequest& request);
// Tells the worker to end and waits for it; a later dialog starts a new one.
void EndSearchThread();
// The worker's body: waits for a wake-up, runs the search, until told to end.
void SearchThreadProc();

// The module search lists at most this many IDs found in one round.
constexpr int kModuleSearchFoundMax = 100;

// One search: the caller's thread runs it, holding one device session for all of it.
class CDeviceSearch {
  public:
    CDeviceSearch(const CSearchRequest& request, ISearchSink& sink);

    // EnableControls(false), the search by link type, EnableControls(true). Returns the number of
    // devices added.
    int Run();

    // The routines of the three device kinds: each starts from the count so far and returns it
    // grown by the devices it added. They work on g_SearchConnection and the application's current
    // terminal handle.
    int SearchModuleReaders(int count);
    int SearchTalonis(int count);
    int SearchQLPlusReaders(int count);

  private:
    int SearchSerial();
    int SearchTcp();
    int SearchUsb();
    int SearchUsbMemory();
    int SearchLan();
    // Opens the link with the family of the dialog's kind and runs its routine; opened tells whether
    // the link opened, and onOpened runs between the opening and the routine.
    template <typename OnOpened> int SearchWithKind(int count, bool& opened, OnOpened onOpened);
    // The closing lines; a search that found nothing closes its link.
    void Report(int count);
    void CloseSearchLink();
    // Known to the registry (noted for the closing lines), or found earlier in this search.
    bool IsKnown(uint32_t id);
    // Keeps a found device for the registry.
    void AddFound(CDeviceRecord& record);
    // Puts the devices found into the registry on the window's thread (now when this is it, else
    // queued to it ahead of the closing reports): the window reads the registry without a lock.
    void HandFoundToWindow();

    CSearchRequest m_request;
    ISearchSink& m_sink;
    std::vector<CDeviceRecord> m_found;
    // The devices that answered but are registered already: ID and name, in the order met.
    std::vector<std::pair<uint32_t, QString>> m_registered;
};
