// One running program per data folder: a lock file in the folder, and a local socket on which the
// running program answers a later start by bringing its main window to the front.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class CSingleInstance {
  public:
    // Answers of AskRunningInstanceToRaise.
    static constexpr int kRaised = 1;
    static constexpr int kNoWindow = 0; // the running program has no main window yet (login)
    static constexpr int kNoAnswer = -1;

    explicit CSingleInstance(const QString& dataFolder);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the lock file; false while another program holds it, or when the lock file cannot be made
    // (HeldElsewhere tells which; FailureReason says why it could not be made).
    bool TryAcquire();
    bool HeldElsewhere() const { return m_heldElsewhere; }
    const QString& FailureReason() const { return m_failureReason; }
    const QString& LockPath() const { return m_lockPath; }
    // The first program: answers each later start through raise (run on this thread's event loop;
    // its result tells the later start whether a window came to the front).
    bool Listen(std::function<bool()> raise);
    // A later start: asks the running program to come to the front.
    int AskRunningInstanceToRaise(int timeoutMs);
    void Release();

    const QString& ServerName() const { return m_serverName; }

  private:
    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    std::function<bool()> m_raise;
    bool m_heldElsewhere = false;
    QString m_failureReason;
};
