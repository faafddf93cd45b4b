// Adding an access controller and its two readers: the controller is reached on the link given,
// asked for its readers' IDs, and OK stores the controller and each reader as device records
// (new ones inserted into tb_localdevice and the registry, known ones updated in place).
#pragma once

#include "core/app/ConnectionInfo.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class CFindController {
  public:
    // Starts from the remembered controller link (AddDeviceQC).
    CFindController();

    // The dialog's lists: "COM1".."COM8" and the five baud rates.
    static QStringList PortTexts();
    static QStringList BaudTexts();

    // Opening: the remembered link chooses the link, port, baud, address and TCP port.
    void InitDialog();
    // The link radio buttons: 0 serial line, 1 TCP/IP.
    void SetLink(int link);

    enum SearchResult { NoControllerId, NotOpened, NoReaders, Found };
    // "장치 검색": opens the link to the controller and reads its readers' IDs.
    SearchResult FindDevices();
    // OK: stores the controller and its readers and remembers the link. Allowed only after a
    // successful search (OkEnabled).
    void StoreDevices();

    bool OkEnabled() const { return m_bOkEnabled; }

    // What the controls show; the dialog copies them in before a search or OK and out after.
    int m_bSerialMode = 1;
    uint32_t m_nReader1ID = 0;
    uint32_t m_nReader2ID = 0;
    ConnectionInfo m_Connection;
    QString m_strName;
    QString m_strReader1;
    QString m_strReader2;
    int m_nLink = -1;
    int m_nControllerID = 0;
    int m_nTcpPort = 0;
    uint32_t m_nIPAddr = 0; // the address control, network byte order
    int m_nComPortIndex = -1;
    int m_nBaudIndex = -1;

  private:
    bool m_bOkEnabled = false;
};
