/*
 * Checks how the error codes of two protocol families become string IDs and how those IDs become
 * Korean or English texts. Two tables list code, ID and text; a test for each family walks its
 * table through the lookup function and then through LoadString. The families reuse the same
 * numbers with different meanings, so a code is only meaningful together with the function of its
 * own family. The connection state decides the result only for codes a family does not know.
 */
#include "core/ErrorStrings.h"
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace {

// One row ties a code to its string ID and text. Several codes may share an ID, in which case the
// text is repeated and must be changed in all those rows together.
struct StatusCase {
    int code;
    int stringId;
    const char* text;
};

// Module-protocol (MQ_) codes.
const StatusCase kModuleCases[] = {
    {-1, 60101, "직렬 통신을 연결할 수 없습니다"},
    {-2, 60102, "직렬 연결을 설정할 수 없습니다"},
    {-8, 60102, "직렬 연결을 설정할 수 없습니다"},
    {-7, 60103, "Checksum error"},
    {-3, 60108, "직렬 포트로 데이터를 보내지 못했습니다"},
    {-5, 60109, "직렬 포트에서 데이터를 받지 못했습니다"},
    {-4, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {-6, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {-305, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {-307, 60110, "직렬 포트 응답시간이 초과했습니다"},
    {-101, 60111, "지문 인식에 실패했습니다"},
    {-102, 60112, "찾을 수 없습니다"},
    {-103, 60113, "일치하지 않습니다"},
    {-104, 60114, "다시 시도해 주십시오"},
    {-106, 60115, "모듈의 제한 메모리 초과"},
    {-105, 60116, "제한 시간 초과"},
    {-107, 60117, "동일한 ID가 이미 존재합니다"},
    {-108, 60118, "현재 ID로 더이상 지문을 등록할 수 없습니다"},
    {-109, 60119, "지원하지 않는 명령 혹은 설정 값입니다"},
    {-110, 60120, "잘못된 ID입니다"},
    {-111, 60121, "제한시간이 초과되었습니다"},
    {-112, 60122, "다른 작업을 처리 중 이니 잠시 후 다시 시도해 주십시오"},
    {-113, 60123, "취소되었습니다"},
    {-115, 60124, "동일한 지문이 이미 등록되었습니다"},
    {-116, 60125, "협박 모드 지문이 검출되었습니다"},
    {-114, 60126, "데이터 통신 에러가 발생했습니다"},
    {-118, 60127, "장치가 잠김 상태입니다"},
    {-117, 60128, "카드 읽기/쓰기 중 오류가 있습니다"},
    {-200, 60140, "제한 메모리 초과"},
    {-201, 60141, "설정값이 올바르지 않습니다"},
    {-202, 60142, "파일 입/출력 오류가 발생했습니다"},
    {-203, 60148, "지원하지 않는 파일 형식입니다"},
    {-301, 60155, "소켓 연결을 할 수 없습니다"},
    {-302, 60155, "소켓 연결을 할 수 없습니다"},
    {-303, 60155, "소켓 연결을 할 수 없습니다"},
    {-306, 60156, "소켓으로 데이터를 보내지 못했습니다"},
    {-304, 60157, "소켓으로 부터 데이터를 받지 못했습니다"},
};

// Terminal-protocol (TQ_) codes.
const StatusCase kTerminalCases[] = {
    {-220, 60101, "직렬 통신을 연결할 수 없습니다"},
    {-302, 60103, "Checksum error"},
    {-306, 60112, "찾을 수 없습니다"},
    {-315, 60114, "다시 시도해 주십시오"},
    {-309, 60115, "모듈의 제한 메모리 초과"},
    {-303, 60119, "지원하지 않는 명령 혹은 설정 값입니다"},
    {-311, 60120, "잘못된 ID입니다"},
    {-300, 60122, "다른 작업을 처리 중 이니 잠시 후 다시 시도해 주십시오"},
    {-304, 60142, "파일 입/출력 오류가 발생했습니다"},
    {-201, 60155, "소켓 연결을 할 수 없습니다"},
    {-202, 60155, "소켓 연결을 할 수 없습니다"},
    {-200, 60158, "소켓 초기화에 실패했습니다"},
    {-305, 60159, "디스크가 모두 찼습니다"},
    {-301, 60160, "유효하지 않은 패킷"},
    {-100, 60161, "사용가능한 연결 채널이 없습니다"},
    {-101, 60162, "잘못된 연결을 시도하였습니다"},
    {-102, 60163, "해당 연결로 데이터를 보낼 수 없습니다"},
    {-103, 60164, "전송 제한 시간을 초과했습니다"},
    {-104, 60165, "해당 연결로부터 데이터를 받을 수 없습니다"},
    {-105, 60166, "수신 제한 시간을 초과했습니다"},
    {-106, 60167, "데이터 전송 제한 용량을 초과했습니다"},
    {-310, 60168, "DB한계 초과. 더이상 사용자를 등록할 수 없습니다"},
    {-308, 60169, "RTC 드라이버에 접근할 수 없습니다"},
    {-312, 60170, "USB 장치가 잠겨있습니다"},
    {-402, 60171, "단말기와 통신할 수 없습니다"},
    {-107, 60172, "채널이 닫혀있습니다"},
    {-203, 60173, "소켓이 닫혀있습니다"},
    {-240, 60174, "USB 장치를 열 수 없습니다"},
    {-260, 60175, "잘못된 USB 메모리입니다"},
    {-261, 60176, "USB 메모리에 추가할 수 없습니다"},
    {-262, 60177, "USB 메모리를 찾을 수 없습니다"},
    {-263, 60178, "USB 메모리에 더 이상 가상 장치를 추가할 수 없습니다"},
    {-264, 60179, "USB 메모리가 가득 찼습니다"},
    {-400, 60182, "단말기를 추가할 수 없습니다"},
    {-313, 60183, "통신 설정이 비활성 상태입니다"},
    {-314, 60184, "잘못된 비밀번호입니다"},
    {-320, 60186, "사용자가 없습니다"},
    {-401, 60187, "단말기를 찾을 수 없습니다"},
    {-403, 60188, "인증된 단말기가 아닙니다"},
    {-404, 60189, "단말기가 다른 작업을 처리 중입니다"},
    {-500, 60190, "데이터 베이스을 찾을 수 없습니다"},
    {-501, 60191, "데이터 베이스에 접속 할 수 없습니다"},
    {-502, 60192, "데이터 베이스를 초기화 할 수 없습니다"},
    {-601, 60193, "SSL 초기화 할 수 없습니다"},
    {-602, 60194, "잘못된 CTX입니다"},
    {-603, 60195, "인증서 파일이 잘못되었습니다"},
    {-604, 60196, "Key 파일이 잘못되었습니다"},
    {-605, 60197, "인증서 파일이 잘못되었습니다"},
    {-606, 60198, "SSL 경로 설정에 오류가 있습니다"},
    {-607, 60199, "SSL 접속을 할 수 없습니다"},
    {-316, 60200, "이미 등록된 손가락입니다."},
};

TEST(StatusText, ModuleCodesMapToTheirTexts) {
    for (const StatusCase& c : kModuleCases) {
        // A known code gives the same string whether or not a connection exists, so both states
        // are tried.
        for (bool connected : {true, false}) {
            EXPECT_EQ(GetMQErrorStringId(c.code, connected), c.stringId) << c.code;
        }
        // The table's literals are narrow strings, read here as UTF-8. The ID in the failure
        // message points to the row, and since EXPECT goes on after a failure, one run reports
        // every wrong row.
        EXPECT_EQ(LoadString(c.stringId), QString::fromUtf8(c.text)) << c.stringId;
    }
}

TEST(StatusText, TerminalCodesMapToTheirTexts) {
    for (const StatusCase& c : kTerminalCases) {
        for (bool connected : {true, false}) {
            EXPECT_EQ(GetTQErrorStringId(c.code, connected), c.stringId) << c.code;
        }
        // Checked apart from the code above: this fails if the string table changes, the other if
        // the mapping does.
        EXPECT_EQ(LoadString(c.stringId), QString::fromUtf8(c.text)) << c.stringId;
    }
}

TEST(StatusText, UnknownCodesDependOnTheConnection) {
    // Codes of one family that only the other family knows are unknown too.
    for (int code : {-9999, 0, 1, 97, -119, -120, -121, -321, -8888}) {
        // An unknown code gives the general text 60000 while connected. Without a connection it
        // gives 60153, which names the missing connection as the likelier cause. Zero and positive
        // numbers count as unknown too.
        EXPECT_EQ(GetMQErrorStringId(code, true), 60000) << code;
        EXPECT_EQ(GetMQErrorStringId(code, false), 60153) << code;
    }
    // Here -1, -118 and -307 are module codes, with 60101, 60127 and 60110 in that table, but the
    // terminal function must not borrow those meanings.
    for (int code : {-9999, 0, 5, -1, -118, -307, -321}) {
        EXPECT_EQ(GetTQErrorStringId(code, true), 60000) << code;
        EXPECT_EQ(GetTQErrorStringId(code, false), 60153) << code;
    }
    EXPECT_EQ(LoadString(60000), QStringLiteral("Unknown error"));
    EXPECT_EQ(LoadString(60153), QStringLiteral("장치가 연결된 상태가 아닙니다"));
}

TEST(StatusText, FamiliesDifferOnSharedCodes) {
    // The same number is an unsupported command or value for a terminal but a failed socket
    // connection for a module. Passing a code to the wrong function gives a plausible but false
    // message.
    EXPECT_EQ(GetTQErrorStringId(-303, true), 60119);
    EXPECT_EQ(GetMQErrorStringId(-303, true), 60155);
    // These three are known codes asked without a connection: their own text wins over 60153.
    EXPECT_EQ(GetTQErrorStringId(-313, false), 60183);
    EXPECT_EQ(GetTQErrorStringId(-404, false), 60189);
    EXPECT_EQ(GetMQErrorStringId(-118, false), 60127);
}

} // namespace
