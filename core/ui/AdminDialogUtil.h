// Small helpers shared by the administrator dialogs.
#pragma once

class QEvent;

// String ids of the texts that several administrator dialogs show.
inline constexpr int kIdsAdminId = 63100;              // "관리자 ID"
inline constexpr int kIdsPassword = 63101;             // "비밀번호"
inline constexpr int kIdsPasswordConfirmation = 63102; // "비밀번호 확인"
inline constexpr int kIdsOk = 64022;                   // "확인"
inline constexpr int kIdsCancel = 64023;               // "취소"

// Whether the event is a press of Enter or Return.
bool IsEnterKeyPress(QEvent* event);
