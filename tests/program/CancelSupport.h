// Pieces of the tests that cancel a walk over several devices from its progress pop-up: the user at
// the pop-up, a set of terminals of which all but the first fall silent, and the check of the count a
// cancelled walk's last line gives.
#pragma once

#include "ProgramDriver.h"

#include "terminal/TerminalSimulator.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CProgressPopupDlg;

namespace e2e {

// How the user cancels at the pop-up: its cancel button, or Escape on it.
enum class CancelWith { Button, Escape };

// The user at the progress pop-up: once it has shown a text with `marker` (any text when empty) for
// `holdMs`, cancels it (with a screenshot `shotName` first). Tick() is meant for a LoopGapWatch's
// ticks; it keeps the last progress text the pop-up showed.
class PopupCancel {
  public:
    PopupCancel(ProgramDriver& driver, QString marker, QString shotName, qint64 holdMs = 500,
                CancelWith with = CancelWith::Button);
    void Tick();

    CProgressPopupDlg* const popup;
    QString lastProgress;
    bool cancelled = false;
    QElapsedTimer shown; // since the pop-up first showed the marker

  private:
    ProgramDriver& m_driver;
    const QString m_marker;
    const QString m_shotName;
    const qint64 m_holdMs;
    const CancelWith m_with;
};

// A terminal that answers (11), then five (21 to 25) that were connected when the earlier run ended
// and, once the program has started, take the link and never answer. Each on a simulator of its own,
// so that the frames each one received are told apart.
class SilentAfterOne {
  public:
    static constexpr uint32_t kAnsweringId = 11;
    const std::vector<uint32_t> silentIds{21, 22, 23, 24, 25};

    SilentAfterOne();
    // Users 1..count on the answering terminal.
    void PutUsersOnAnswering(uint32_t count);
    // The program started on an earlier run that stored the six terminals (and what `store` adds);
    // from then on the five never answer (their frames so far noted).
    void Start(ProgramDriver& driver, const std::function<void()>& store = {});
    portavia::sim::TerminalSimulator& Sim(uint32_t id) { return *m_sims.at(id); }
    // Frames the terminal received since the start.
    size_t FramesSince(uint32_t id) const;
    // The first silent terminal was connected after the start, and none after it.
    void ExpectAskedUpToTheFirstSilent() const;

  private:
    std::map<uint32_t, uint16_t> m_ports;
    std::map<uint32_t, std::unique_ptr<portavia::sim::TerminalSimulator>> m_sims;
    std::map<uint32_t, size_t> m_framesBefore;
};

// A cancelled walk's last line counts `done` devices of `total`, the total its progress showed last
// and no fewer done than it showed.
void ExpectCountedAsShown(const QString& last, const QString& lastProgress, int total, int done);

} // namespace e2e
