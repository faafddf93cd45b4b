// Old log files (*.lst): an "LD" mark (after a 4-byte prefix from version 10 on), the version, a
// record count (16-bit up to version 10, 32-bit from 11) and 14-byte records, little-endian.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One record as the file holds it.
#pragma pack(push, 1)
struct CLog {
    uint8_t year; // year - 2000
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t deviceId;
    uint32_t userId;
    uint8_t event;
    uint8_t source;
};
#pragma pack(pop)
static_assert(sizeof(CLog) == 14);

struct LogFileHeader {
    int version = 0;     // 0: no "LD" word, or the file cannot be read
    uint32_t prefix = 0; // the first word when the second holds the mark
};

// Of the first two 4-byte words, the one that begins with "LD" (the second when both do) gives the
// version (its byte 2).
LogFileHeader ReadLogFileHeader(const QString& path);
// The records of a file's bytes read as the version says; false when the mark is not where the
// version puts it or the file holds fewer records than its count.
bool ParseOldLogFile(const QByteArray& bytes, int version, std::vector<CLog>* records);
