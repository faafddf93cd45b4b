// The device walks that only read, off the window's thread: each terminal or Quillet Plus reader on
// a TCP link is asked on a link of its own (its own SDK handle, opened and closed by the walk), many
// at once, without taking the device-session lock and without moving the program's current device.
// Those behind the server program are asked on a server connection of their own each, at the same
// time as the others, whether they answer; one that does is then connected through the program's
// own server connection in a background device session (its checks and clock go as a selection's).
// Those on a shared line (a serial line, the USB link) are asked one after the other on the
// program's own link to that line, each in a device session (the monitoring worker polls through
// the same link). Module readers and controllers share the program's one module link: they are
// connected in turn on one worker, each in a background device session. The lines, that worker and
// the TCP devices and those behind the server are walked at once.
// What a device answered reaches the configuration caches, its record and the tree on the thread
// that runs the walk, as soon as it is known, while that thread's event loop keeps turning: the
// window paints and answers throughout, and a walk over devices that do not answer ends after about
// one reply time-out instead of one per device.
#pragma once

#include "core/ConfigStore.h"
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CDeviceRecord;

// One device of a walk, taken from its record and cache entry on the window's thread.
struct CWalkProbe {
    int key = 0;
    uint32_t deviceId = 0;
    int family = 0;
    uint32_t ipAddr = 0; // network byte order
    int port = 0;
    int link = 0;     // kLinkTcp, kLinkSerial or kLinkUsb
    QString comPort;  // a serial line: its port name and baud rate
    int baud = 0;
    int bPlus = 0;
    int firmware = 0;
    bool sysInfoLoaded = false;
    bool doorLoaded = false;
    bool zoneLoaded = false;
    bool serialLoaded = false;
    bool configLoaded = false;
    bool syncTime = false; // set the device's clock to localTime once it answers
    // The time-setting command: the clocks of controllers and of devices behind the server are
    // set too (the status walk leaves those alone).
    bool everyClock = false;
    uint32_t localTime = 0;
    // Asked through the program's own connection (ConnectDevice) in a background device session,
    // in turn with the others so asked: a device behind the server program, a module reader or
    // an access controller. They share the program's links (the server handle, the one
    // module-protocol link).
    bool viaSession = false;
    // A device behind the server program, when the settings name the server: its address (dotted
    // text) and port. The walk first asks the device on a server connection of its own whether it
    // answers, at the same time as the others; only one that answers is connected as viaSession
    // says. Empty: the device is connected that way at once.
    QString serverAddress;
    int serverPort = 0;
};

// What the device answered (worker thread), applied by ApplyWalkOutcome (window's thread).
struct CWalkOutcome {
    int key = 0;
    uint32_t deviceId = 0;
    int family = 0;
    int result = 0; // kConnectOk, kConnectLocked, kConnectReaderBusy or the SDK's code
    WholeBlock sysInfo, door, zone, serial, config; // read whole, or not valid
    bool timeSetFailed = false; // the clock was to be set and two tries failed
    bool viaSession = false;    // connected through the program's connection (see CWalkProbe)
    bool checksOwed = false;    // its template format or encryption checks wait for the window's thread
};

// Whether the walk reaches the device on a link of its own: a terminal or Quillet Plus reader with
// a device ID on a TCP link, or on a serial line or the USB link (on the line's one link, in turn
// with the others on it).
bool IsIndependentWalkDevice(const CDeviceRecord& record);
// Whether the walk connects the device through the program's connection on its worker (see
// CWalkProbe::viaSession): one behind the server, a module reader or a controller.
bool IsSessionWalkDevice(const CDeviceRecord& record);
// Either of the two: the device is asked off the window's thread.
bool IsWalkDevice(const CDeviceRecord& record);
// Whether the walk asks the probe's device on a server connection of its own first (see
// CWalkProbe::serverAddress).
bool AsksOnOwnServerLink(const CWalkProbe& probe);
// The line a probe is asked on: "" for a link of its own (TCP, a server connection of its own),
// else the shared line's name.
QString WalkLineOf(const CWalkProbe& probe);
// The probe of a record (its cache flags included).
CWalkProbe WalkProbeFor(const CDeviceRecord& record);
// Asks one device on its own link (any thread): open, device ID, status, and the blocks its cache
// lacks; the link is closed again.
CWalkOutcome RunWalkProbe(const CWalkProbe& probe);
// Asks the devices of one shared line in turn on one link to it (any thread); `each` gets every
// outcome as it comes. Stops before the next device once `cancelled` says so. Each device is asked
// while the device-session lock is held, so that the monitoring worker, which polls through the
// program's own link to the same line, never talks on it at the same time.
void RunLineProbes(const std::vector<const CWalkProbe*>& probes, const std::function<void(CWalkOutcome)>& each,
                   const std::function<bool()>& cancelled);
// Connects the devices asked through the program's connection, one after the other, each in a
// background device session with questions held back (CQuietConnect); any thread but the window's.
void RunSessionProbes(const std::vector<const CWalkProbe*>& probes, const std::function<void(CWalkOutcome)>& each,
                      const std::function<bool()>& cancelled);
// Asks a device behind the server program on a server connection of its own whether it answers
// (any thread but the window's, none in a device session): a device that does not is given its
// outcome at once, one that does is connected as RunSessionProbes connects it (in a background
// device session, on the program's server connection), which reads what its cache lacks, notes its
// checks and sets its clock. `each` gets the outcome. A device that answered is connected even when
// the walk is cancelled meanwhile: it was started.
void RunServerProbe(const CWalkProbe& probe, const std::function<void(CWalkOutcome)>& each);
// Puts an outcome into the caches and the record (window's thread): the record's new state image,
// or -1 when the record is gone or names another device by now.
int ApplyWalkOutcome(const CWalkOutcome& outcome);

class CDeviceWalk {
  public:
    // Called on the walk's thread for each device as soon as its outcome is applied: the outcome,
    // the state image ApplyWalkOutcome gave, and how many of the walk's devices are known so far.
    using OnOutcome = std::function<void(const CWalkOutcome&, int image, int done, int total)>;

    // Probes the devices, at most `parallel` lines at once (0: as SetParallel says), applying each
    // outcome on the calling thread
    // as it comes; the calling thread's events are served meanwhile (every 10 ms at least). Returns
    // the number of devices reached; a cancelled walk leaves the devices it did not reach unchanged.
    // A walk started while another runs returns -1 at once.
    static int Run(const std::vector<CWalkProbe>& probes, const OnOutcome& onOutcome, int parallel = 0);
    // How many lines a walk asks at once when Run is given 0. 0 (the default): every line at once,
    // up to 256 (a line is a TCP device on a link of its own, a device behind the server asked on a
    // server connection of its own, a shared serial or USB line, or the devices asked through the
    // program's connection, which go in turn on one worker).
    static void SetParallel(int parallel);
    // Cancels the walk that runs: devices not yet asked are left as they are.
    static void Cancel();
    static bool Running();
    static bool Cancelled();
};

// The status-bar line of a walk in progress ("장치 상태 확인 중 (n/m)").
QString WalkProgressText(int done, int total);
