/*
 * Throttles progress repaints by a call counter and a percentage comparison, and switches the wait
 * cursor on state changes alone.
 */
#include "frame/ProgressPopupState.h"

namespace {

// Calls in a row that may skip an unchanged percentage; the counter starts over above the reset.
constexpr int kSkipLimit = 20;
constexpr int kCounterReset = 30;

} // namespace

bool CProgressPopupState::Refresh() {
    ++m_refreshCounter;
    // 0 and 100 are exempt from skipping. A steady 40 is skipped up to count 20, repaints from 21
    // to 31, and at 31 the counter restarts.
    if (m_refreshCounter <= kSkipLimit && m_newPercentage == m_lastPercentage && m_newPercentage != 0 &&
        m_newPercentage != 100) {
        return false;
    }
    m_lastPercentage = m_newPercentage;
    if (!m_newText.isEmpty()) {
        m_shownText = m_newText;
    }
    if (m_refreshCounter > kCounterReset) {
        m_refreshCounter = 0;
    }
    return true;
}

void CProgressPopupState::ResetPercentage() {
    m_newPercentage = 0;
    m_lastPercentage = 0;
}

void CWaitCursor::Begin() {
    if (!m_on) {
        m_on = true;
        if (m_apply) {
            m_apply(true);
        }
    }
}

void CWaitCursor::End() {
    if (m_on) {
        m_on = false;
        if (m_apply) {
            m_apply(false);
        }
    }
}
