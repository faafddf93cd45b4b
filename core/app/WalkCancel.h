// A command that works through several devices (a time set, a rule or user send, a walk), from its
// start to its end, which the user may cancel from its progress pop-up: while one is open the pop-up
// shows its cancel button, and the button, Escape or closing the pop-up cancel it. The command looks
// at Cancelled() between two devices, leaves those it has not reached as they are, and says in its
// last line that it was cancelled and how many devices it did. Window thread only; scopes nest, the
// innermost is the one the pop-up cancels.
#pragma once

class CCancellableWalk {
  public:
    CCancellableWalk();
    ~CCancellableWalk();
    CCancellableWalk(const CCancellableWalk&) = delete;
    CCancellableWalk& operator=(const CCancellableWalk&) = delete;

    bool Cancelled() const { return m_cancelled; }

    // Whether one is open (the pop-up offers its cancel button).
    static bool Open();
    // The pop-up's cancel: the innermost open one is cancelled. False when none is open.
    static bool CancelOpen();
    // Whether the innermost open one has been cancelled.
    static bool OpenCancelled();

  private:
    bool m_cancelled = false;
    CCancellableWalk* m_outer;
};
