// A terminal of a test simulator entered in g_DeviceMap by hand (no registry write), with an empty
// config cache entry, as the users tests that talk to simulated terminals want it.
#pragma once

#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"

#include <QString>

#include <arpa/inet.h>

#include <cstdint>
#include <memory>

// A Talonis terminal (type 7) reached over loopback TCP at `port`, in device state `status`.
inline CDeviceRecord* UsersAddSimTerminalRecord(uint32_t id, uint16_t port, int status,
                                                const QString& name = QString()) {
    CDeviceRecord record;
    record.nKeyID = int(id);
    record.nDeviceID = id;
    record.strName = name;
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nDeviceType = 7;
    record.nStatus = status;
    g_DeviceMap.AddCopy(record);
    auto config = std::make_unique<CTalonisConfig>();
    config->nKeyID = config->nDeviceID = int(id);
    g_TalonisConfigCache.SetAt(int(id), std::move(config));
    return g_DeviceMap.Lookup(int(id));
}
