/*
 * Tries out a server address or makes it the application's own, answering with the id of a status
 * text. The test opens and closes a handle of its own, while saving replaces the application's
 * shared connection.
 */
#include "frame/ServerConnect.h"

#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"

#include <QHostAddress>

#include <cstdlib>
#include <string>

namespace {

constexpr int kConnectedText = 40000;
constexpr int kNoServerText = 40004;
constexpr int kNoDatabaseText = 60191;

} // namespace

int TestServerConnection(uint32_t address, int port) {
    // Set before the open, so they stay changed even when the test fails.
    theApp.ServerIP = static_cast<int>(address);
    theApp.ServerPort = port;
    int handle = -1;
    const QByteArray dotted = QHostAddress(address).toString().toLatin1();
    if (TQ_OpenServer(dotted.constData(), port, &handle) != 0) {
        return kNoServerText;
    }
    const std::string query =
        "SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority = -1 AND nManageAuthority = -1";
    uint8_t* result = nullptr;
    uint32_t count = 0;
    uint32_t size = 0;
    const int rc = TQ_SelectRecord(handle, 1, query.c_str(), uint32_t(query.size()), &result, &count, &size);
    // Freed whatever rc says; result starts as null, which free() accepts. The counted value is
    // not examined: rc alone decides.
    std::free(result);
    TQ_CloseServer(handle);
    return rc == 0 ? kConnectedText : kNoDatabaseText;
}

int SaveServerConnection(uint32_t address, int port, int* statusId) {
    // The server link is shared with the workers and named by the device records that use it: it
    // is closed inside a session, and no record keeps its number.
    {
        const CStepDevice none(0);
        RunDeviceStep([] { theApp.CloseServerConnection(); });
    }
    // The old link is closed by now. The new address is stored before the open is tried, so a
    // failure below does not bring back the old one.
    theApp.ServerIP = static_cast<int>(address);
    theApp.ServerPort = port;
    theApp.SaveServerAddress();
    if (theApp.OpenMainDatabase() == 0) {
        *statusId = kNoServerText;
        return 0;
    }
    *statusId = kConnectedText;
    if (theApp.EnsureAdministrators() == 0) {
        theApp.m_bDatabaseReady = 0;
        *statusId = kNoDatabaseText;
        return 0;
    }
    return 1;
}
