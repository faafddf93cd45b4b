// A member of the link's addressed device: read and written only by a thread that holds a device
// session (core/app/DeviceSession.h). Any other access is reported (core/guard/SessionGuard.h) and
// then made as asked, so the program behaves as before while the tests fail on it.
#pragma once

#include "core/app/DeviceSession.h"
#include "core/guard/SessionGuard.h"

template <typename T> class SessionBound {
  public:
    constexpr SessionBound(const char* name, const T& value) : m_name(name), m_value(value) {}
    SessionBound(const SessionBound&) = delete;
    SessionBound& operator=(const SessionBound&) = delete;

    [[gnu::always_inline]] operator const T&() const {
        Check();
        return m_value;
    }
    [[gnu::always_inline]] SessionBound& operator=(const T& value) {
        Check();
        m_value = value;
        return *this;
    }
    [[gnu::always_inline]] T* operator->() {
        Check();
        return &m_value;
    }
    [[gnu::always_inline]] const T* operator->() const {
        Check();
        return &m_value;
    }
    // The value itself, for a caller that needs its address (an SDK call's out-parameter).
    [[gnu::always_inline]] T& Get() {
        Check();
        return m_value;
    }
    [[gnu::always_inline]] const T& Get() const {
        Check();
        return m_value;
    }
    // The value without the check: only where no other thread can be using the link (before any
    // worker exists) or where the session itself keeps it. Each caller says why.
    T& Unchecked() { return m_value; }
    const T& Unchecked() const { return m_value; }

  private:
    [[gnu::always_inline]] void Check() const {
        if (!CDeviceSession::HeldByThisThread()) {
            ReportOutsideSession(m_name);
        }
    }

    const char* m_name;
    T m_value;
};
