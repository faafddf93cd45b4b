/*
 * Translates a module's reply flag into a negative status code, and a status code into a message
 * id and text. Two constant tables hold the data: ErrorCodeFromFlag searches the first, while
 * StatusStringId and StatusText both reach the second through FindText. Nothing here changes at
 * run time, so the functions need no set-up or order of calls. A value without an entry gives a
 * fixed fallback: -9999 for a flag, 0 for an id, null for a text.
 */
#include "module/ModuleStatus.h"

#include "portavia_sdk.h"

namespace mq {

namespace {

struct FlagEntry {
    int flag;
    int code;
};

// The success flag 0x61 is not listed, so callers must test for it first or success would turn
// into -9999. The order of entries does not matter, as long as each flag appears once.
constexpr FlagEntry kFlagTable[] = {
    {0x63, kFingerFailed}, {0x69, kNotFound},     {0x6A, kMismatch},        {0x6B, kTryAgain},
    {0x6C, kTimeLimit},    {0x6D, kModuleMemory}, {0x6E, kDuplicateId},     {0x72, kIdFull},
    {0x75, kUnsupported},  {0x76, kInvalidId},    {0x7A, kTimedOut},        {0x80, kBusy},
    {0x81, kCancelled},    {0x82, kDataError},    {0x86, kDuplicateFinger}, {0x91, kDuress},
    {0xA0, kCardError},    {0xA1, kLocked},       {0x93, kFlag93},          {0x90, kFlag90},
    {0x94, kFlag94},
};

struct TextEntry {
    int code;
    int id;
    const char* text;
};

// Codes may share an id and text: the four short transfers all use 60110. kOk, the codes for flags
// 0x90, 0x93 and 0x94, and kUnknownFlag have no entry, so callers need wording of their own for
// them.
constexpr TextEntry kTextTable[] = {
    {kSerialOpen, 60101, "직렬 통신을 연결할 수 없습니다"},
    {kSerialConfig, 60102, "직렬 연결을 설정할 수 없습니다"},
    {kSerialWrite, 60108, "직렬 포트로 데이터를 보내지 못했습니다"},
    {kSerialWriteShort, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {kSerialRead, 60109, "직렬 포트에서 데이터를 받지 못했습니다"},
    {kSerialReadShort, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {kChecksum, 60103, "Checksum error"},
    {kSocketStart, 60155, "소켓 연결을 할 수 없습니다"},
    {kSocketCreate, 60155, "소켓 연결을 할 수 없습니다"},
    {kSocketConnect, 60155, "소켓 연결을 할 수 없습니다"},
    {kSocketRead, 60157, "소켓으로 부터 데이터를 받지 못했습니다"},
    {kSocketReadShort, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {kSocketWrite, 60156, "소켓으로 데이터를 보내지 못했습니다"},
    {kSocketWriteShort, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {kNoMemory, 60140, "제한 메모리 초과"},
    {kBadArgument, 60141, "설정값이 올바르지 않습니다"},
    {kFileIo, 60142, "파일 입/출력 오류가 발생했습니다"},
    {kFileFormat, 60148, "지원하지 않는 파일 형식입니다"},
    {kFingerFailed, 60111, "지문 인식에 실패했습니다"},
    {kNotFound, 60112, "찾을 수 없습니다"},
    {kMismatch, 60113, "일치하지 않습니다"},
    {kTryAgain, 60114, "다시 시도해 주십시오"},
    {kTimeLimit, 60116, "제한 시간 초과"},
    {kModuleMemory, 60115, "모듈의 제한 메모리 초과"},
    {kDuplicateId, 60117, "동일한 ID가 이미 존재합니다"},
    {kIdFull, 60118, "현재 ID로 더이상 지문을 등록할 수 없습니다"},
    {kUnsupported, 60119, "지원하지 않는 명령 혹은 설정 값입니다"},
    {kInvalidId, 60120, "잘못된 ID입니다"},
    {kTimedOut, 60121, "제한시간이 초과되었습니다"},
    {kBusy, 60122, "다른 작업을 처리 중 이니 잠시 후 다시 시도해 주십시오"},
    {kCancelled, 60123, "취소되었습니다"},
    {kDataError, 60126, "데이터 통신 에러가 발생했습니다"},
    {kDuplicateFinger, 60124, "동일한 지문이 이미 등록되었습니다"},
    {kDuress, 60125, "협박 모드 지문이 검출되었습니다"},
    {kCardError, 60128, "카드 읽기/쓰기 중 오류가 있습니다"},
    {kLocked, 60127, "장치가 잠김 상태입니다"},
};

// The result points into the constant table: it stays valid for the whole run and must not be
// freed.
const TextEntry* FindText(int code) {
    for (const auto& e : kTextTable) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

int ErrorCodeFromFlag(int flag) {
    for (const auto& e : kFlagTable) {
        if (e.flag == flag) {
            return e.code;
        }
    }
    return kUnknownFlag;
}

int StatusStringId(int code) {
    const TextEntry* e = FindText(code);
    return e ? e->id : 0;
}

const char* StatusText(int code) {
    const TextEntry* e = FindText(code);
    return e ? e->text : nullptr;
}

} // namespace mq

extern "C" int MQ_GetErrorCode(int flag) {
    // Example: flag 0x69 gives -102, which StatusStringId then maps to 60112.
    return mq::ErrorCodeFromFlag(flag);
}
