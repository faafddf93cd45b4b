// Status codes of the MQ_ family and their message texts.
#pragma once

namespace mq {

// Link and local status codes.
enum Status : int {
    kOk = 0,
    kSerialOpen = -1,        // serial port open failed, or a byte loop moved nothing
    kSerialConfig = -2,      // serial configuration failed
    kSerialWrite = -3,       // serial write failed
    kSerialWriteShort = -4,  // serial write short
    kSerialRead = -5,        // serial read failed
    kSerialReadShort = -6,   // serial read short
    kChecksum = -7,          // packet checksum or end byte wrong
    kNoMemory = -200,        // memory allocation failed
    kBadArgument = -201,     // argument out of range
    kFileIo = -202,          // a file failed to open, read or write
    kFileFormat = -203,      // file of the wrong format
    kSocketStart = -301,     // socket layer start failed
    kSocketCreate = -302,    // socket creation or the switch to non-blocking mode failed
    kSocketConnect = -303,   // connect failed or took too long
    kSocketRead = -304,      // socket read failed
    kSocketReadShort = -305, // socket read short
    kSocketWrite = -306,     // socket write failed
    kSocketWriteShort = -307,
    // Module error flags turned into codes by MQ_GetErrorCode.
    kFingerFailed = -101,    // 0x63 'c'
    kNotFound = -102,        // 0x69 'i' (also: parameter not supported, nothing found)
    kMismatch = -103,        // 0x6A 'j'
    kTryAgain = -104,        // 0x6B 'k'
    kTimeLimit = -105,       // 0x6C 'l'
    kModuleMemory = -106,    // 0x6D 'm'
    kDuplicateId = -107,     // 0x6E 'n'
    kIdFull = -108,          // 0x72 'r'
    kUnsupported = -109,     // 0x75 'u'
    kInvalidId = -110,       // 0x76 'v'
    kTimedOut = -111,        // 0x7A 'z'
    kBusy = -112,            // 0x80
    kCancelled = -113,       // 0x81
    kDataError = -114,       // 0x82, and locally: a bad data sum or missing end byte
    kDuplicateFinger = -115, // 0x86
    kDuress = -116,          // 0x91
    kCardError = -117,       // 0xA0
    kLocked = -118,          // 0xA1
    kFlag93 = -119,
    kFlag90 = -120,
    kFlag94 = -121,
    kUnknownFlag = -9999,
};

// Reply flags with a meaning of their own.
enum ReplyFlag : unsigned char {
    kFlagSuccess = 0x61,     // 'a'
    kFlagFinger = 0x62,      // 'b' asks for a finger
    kFlagNotFound = 0x69,    // 'i'
    kFlagNo = 0x6E,          // 'n' answers a template check
    kFlagContinue = 0x74,    // 't' announces a continuation
    kFlagUnsupported = 0x75, // 'u'
    kFlagDataBad = 0x82,     // data packet checksum wrong
    kFlagDataOk = 0x83,      // data packet accepted
    kFlagLocked = 0xA1,
};

// The module's error flag as a status code; -9999 for a flag not in the table.
int ErrorCodeFromFlag(int flag);

// String-table id of a status code (60101-60200), 0 when the code has no entry of its own.
int StatusStringId(int code);

// Message text of a status code (UTF-8), nullptr when the code has no entry of its own.
const char* StatusText(int code);

} // namespace mq
