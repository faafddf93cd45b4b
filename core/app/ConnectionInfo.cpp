/*
 * Converts the fixed-size link block to and from texts and stored bytes. The text getters stop at
 * the field's end even without a terminator, while the setters and ConnectionInfoFromBytes make
 * sure there is one.
 */
#include "core/app/ConnectionInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace {

QString FieldText(const char* field, int size) {
    const void* end = std::memchr(field, '\0', static_cast<size_t>(size));
    const qsizetype length = end == nullptr ? size : static_cast<const char*>(end) - field;
    return QString::fromUtf8(field, length);
}

void SetFieldText(char* field, int size, const QString& text) {
    // Filling with zeros first terminates the text and clears what a longer one left behind.
    std::memset(field, 0, static_cast<size_t>(size));
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > size - 1) {
        bytes.truncate(size - 1);
    }
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

QString ConnectionInfo::PortText() const {
    return FieldText(szPort, kPortSize);
}

QString ConnectionInfo::BaudText() const {
    return FieldText(szBaudrate, kBaudSize);
}

int ConnectionInfo::BaudValue() const {
    // The extra byte stays zero, so atoi stops even when all 16 bytes of the field are in use.
    char text[kBaudSize + 1] = {};
    std::memcpy(text, szBaudrate, kBaudSize);
    return std::atoi(text);
}

void ConnectionInfo::SetPortText(const QString& port) {
    SetFieldText(szPort, kPortSize, port);
}

void ConnectionInfo::SetBaudText(const QString& baud) {
    SetFieldText(szBaudrate, kBaudSize, baud);
}

QString ConnectionInfo::AddressText() const {
    in_addr address{};
    // The field is already in network byte order, as inet_ntop expects, so no conversion is made.
    address.s_addr = nIPAddr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

bool ConnectionInfo::SameLinkAndDevice(const ConnectionInfo& other) const {
    // Comparing texts rather than raw bytes ignores whatever lies after the terminators.
    return nLinkType == other.nLinkType && PortText() == other.PortText() && BaudText() == other.BaudText() &&
           nIPAddr == other.nIPAddr && nIPPort == other.nIPPort && nFamily == other.nFamily &&
           bAsciiMode == other.bAsciiMode && nDeviceID == other.nDeviceID;
}

ConnectionInfo DefaultConnectionInfo() {
    ConnectionInfo info;
    std::memset(&info, 0, sizeof info);
    info.nLinkType = kLinkSerial;
    info.SetPortText(QStringLiteral("COM1"));
    info.SetBaudText(QStringLiteral("115200"));
    info.nFamily = kFamilyModuleReader;
    return info;
}

QByteArray ConnectionInfoToBytes(const ConnectionInfo& info) {
    return QByteArray(reinterpret_cast<const char*>(&info), sizeof info);
}

bool ConnectionInfoFromBytes(const QByteArray& bytes, ConnectionInfo& info) {
    if (bytes.size() != static_cast<qsizetype>(sizeof(ConnectionInfo))) {
        return false;
    }
    std::memcpy(&info, bytes.constData(), sizeof info);
    // A text that fills its field loses its last byte to the terminator, leaving at most 1023
    // bytes of port and 15 of baud rate.
    info.szPort[ConnectionInfo::kPortSize - 1] = '\0';
    info.szBaudrate[ConnectionInfo::kBaudSize - 1] = '\0';
    return true;
}
