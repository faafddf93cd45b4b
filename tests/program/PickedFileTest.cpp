// The files the user picks, in the program as it ships: every file and folder chooser of the
// program, given a FIFO, a folder or a device file where it wants a file (and, where the chooser adds
// the default extension, a FIFO at the name with it), refuses the pick at once with a box that names
// the path and what stands there; nothing opens the pick, so nothing waits for a FIFO's other end.
// A click whose FIFO is still waited for after a generous time is unblocked from here (the FIFO's
// other end opened) and fails the test rather than hanging it. A reset-code file shorter than a code
// is refused as well.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/app/OptionsLogic.h"
#include "core/ui/OptionsDlg.h"
#include "devconfig/MediaForm.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/MQWiegandView.h"
#include "devconfig/ui/MediaView.h"
#include "frame/FrameIds.h"
#include "frame/ui/FirmwareUpgradeDlg.h"
#include "frame/ui/LockPasswordDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ShortcutBar.h"
#include "logs/LogData.h"
#include "logs/loglist/LogList.h"
#include "logs/reports/ui/ReportPreviewDlg.h"
#include "logs/reports/ui/ReportsListView.h"
#include "logs/ui/ReportsExportWizard.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "terminal/TerminalSimulator.h"
#include "users/UserListLogic.h"
#include "users/ui/UserExportWizard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace pickedfiletest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 21;
constexpr uint32_t kReaderId = 4;
// A click that has not returned after this long waits for a FIFO's other end.
constexpr int kWatchdogMs = 10000;

// The words for what stands at a path, and the refusals.
constexpr int kIdsFifo = 75302;
constexpr int kIdsDeviceFile = 75303;
constexpr int kIdsFolder = 75305;
constexpr int kIdsRegularFile = 75470;
constexpr int kIdsNotToRead = 75471;
constexpr int kIdsNotToWrite = 75472;
constexpr int kIdsNotAFolder = 75473;
constexpr int kIdsShortCode = 75474;

enum class Use { Read, Write, Folder };

// Guards a click on the window's thread: once it has run for kWatchdogMs, the FIFOs' other ends are
// opened (a reader's end kept and drained, a writer's opened and closed again and again) so that an
// open() of the program waiting on one returns, and the click is noted as blocked.
class FifoWatchdog {
  public:
    explicit FifoWatchdog(std::vector<QByteArray> fifos)
        : m_fifos(std::move(fifos)), m_thread([this] { Run(); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    bool Fired() const { return m_fired.load(); }

  private:
    void Run() {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return m_done; })) {
            return;
        }
        m_fired = true;
        std::vector<int> readEnds;
        for (const QByteArray& fifo : m_fifos) {
            const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readEnds.push_back(fd);
            }
        }
        char sink[4096];
        while (!m_done) {
            lock.unlock();
            for (const QByteArray& fifo : m_fifos) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd); // the waiting reader's open returns, and its read ends at once
                }
            }
            for (const int fd : readEnds) {
                while (::read(fd, sink, sizeof sink) > 0) {
                }
            }
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
        for (const int fd : readEnds) {
            ::close(fd);
        }
    }

    std::vector<QByteArray> m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// What a chooser is given, and what its refusal must name.
struct Given {
    const char* what;
    QString answer; // the chooser's answer
    QString named;  // the path the refusal names (where the file would be read or written)
    int kindText;   // what stands there
};

// The places of one run: a FIFO, a folder, a regular file and a device file, and for a save chooser
// that adds an extension, a FIFO at the name with it.
class Places {
  public:
    explicit Places(const QString& root) : m_dir(QDir(root).filePath(QStringLiteral("picks"))) {
        QDir().mkpath(m_dir.path());
        QDir().mkpath(m_dir.filePath(QStringLiteral("folder.dat")));
        QFile file(m_dir.filePath(QStringLiteral("file.dat")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(64, 'x'));
        }
    }
    QString Fifo(const QString& name) {
        const QString path = m_dir.filePath(name);
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
            ADD_FAILURE() << "no FIFO at " << path.toStdString();
        }
        m_fifos.push_back(QFile::encodeName(path));
        return path;
    }
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    const std::vector<QByteArray>& Fifos() const { return m_fifos; }

    // A device node of the null device of this run's own, so that a program that wrongly replaced the
    // pick (a save through a temporary file renamed over it) replaces nothing outside the run; empty
    // where nodes cannot be made (without the right to), and then the system's for a chooser that
    // only reads.
    QString Device(const QString& name, Use use) const {
        const QString path = m_dir.filePath(name);
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
            return path;
        }
        return use == Use::Read ? QStringLiteral("/dev/null") : QString();
    }

    // The picks a chooser of the use refuses; extension is the one a save chooser adds (or empty).
    std::vector<Given> For(Use use, const QString& extension) {
        std::vector<Given> given;
        const QString device = Device(
            extension.isEmpty() ? QStringLiteral("device.node") : QStringLiteral("device.") + extension, use);
        if (use == Use::Folder) {
            const QString fifo = Fifo(QStringLiteral("folder.fifo"));
            given.push_back({"a FIFO", fifo, fifo, kIdsFifo});
            given.push_back({"a regular file", Path("file.dat"), Path("file.dat"), kIdsRegularFile});
        } else {
            const QString fifo =
                Fifo(extension.isEmpty() ? QStringLiteral("data.fifo") : QStringLiteral("data.") + extension);
            given.push_back({"a FIFO", fifo, fifo, kIdsFifo});
            if (use == Use::Write && !extension.isEmpty()) {
                // The name without the extension: the file would be written at the FIFO's name.
                const QString later = Fifo(QStringLiteral("later.") + extension);
                given.push_back({"a FIFO where the file would be written", Path("later"), later, kIdsFifo});
            }
            given.push_back({"a folder", Path("folder.dat"), Path("folder.dat"), kIdsFolder});
        }
        if (!device.isEmpty()) {
            given.push_back({"a device file", device, device, kIdsDeviceFile});
        }
        return given;
    }

  private:
    QDir m_dir;
    std::vector<QByteArray> m_fifos;
};

QString Refusal(Use use, const Given& given) {
    const int textId = use == Use::Read ? kIdsNotToRead : use == Use::Write ? kIdsNotToWrite : kIdsNotAFolder;
    return LoadString(textId).arg(QDir::toNativeSeparators(given.named), LoadString(given.kindText));
}

bool IsFifo(const QString& path) {
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISFIFO(entry.st_mode);
}

// The program and the devices an earlier run stored, as a site needs them.
struct PickRun {
    std::unique_ptr<TerminalSimulator> terminals;
    std::unique_ptr<portavia::sim::ModuleSim> readers;
    std::unique_ptr<portavia::sim::ModuleIoSim> readerIo;
    ProgramDriver driver; // ends before the simulators
};

// Runs the picks: called by a site once the chooser's control is in reach, with the click that opens
// the chooser (a question before the chooser answered by the click itself).
using Pick = std::function<void(const std::function<void()>& click)>;

struct Site {
    const char* name;
    Use use;
    const char* extension; // the extension a save chooser adds to a name without one
    // Starts the program on what an earlier run stored for the site.
    std::function<bool(PickRun&)> start;
    // Brings the program to the chooser's control and calls pick there once.
    std::function<void(PickRun&, const Pick&)> reach;
};

void PrintTo(const Site& site, std::ostream* os) {
    *os << site.name;
}

// --- Starts ---

bool StartPlain(PickRun& run) {
    return run.driver.Start() &&
           ProgramDriver::WaitUntil([&] { return run.driver.Frame().StartupLoadDone(); }, 30000);
}

// Two users an earlier run stored.
bool StartWithUsers(PickRun& run) {
    return run.driver.StartAfterEarlierRun([] {
        for (uint32_t id : {7u, 8u}) {
            auto user = std::make_unique<CUserData>();
            user->nUserID = id;
            user->strUserName = QStringLiteral("사용자 %1").arg(id);
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }
    });
}

// Logs of today an earlier run stored.
bool StartWithLogs(PickRun& run) {
    return run.driver.StartAfterEarlierRun([] {
        const QDate today = QDate::currentDate();
        std::vector<LogEntry> entries;
        for (int i = 0; i < 3; ++i) {
            LogEntry e;
            e.nEvent = 55;
            e.nTNAEvent = 1;
            e.nTime = int32_t(DeviceTimeOfFields(today.year() - 2000, today.month(), today.day(), 8, i, 0));
            e.nUserID = uint32_t(1000 + i);
            e.nSource = 11;
            e.nDeviceID = 1;
            entries.push_back(e);
        }
        ASSERT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), 0), 0);
    });
}

// A terminal on the terminal simulator, connected when the earlier run ended and chosen in the tree.
bool StartWithTerminal(PickRun& run) {
    run.terminals = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
    run.terminals->addTerminal(kTerminalId, 8);
    const uint16_t port = run.terminals->listenTcp();
    if (!run.driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalConnected));
        })) {
        return false;
    }
    return run.driver.ClickShortcut(ID_SHORTCUT_DEVICES) && e2e::ClickNode(run.driver.Frame(), kTerminalId) &&
           ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().bConnected != 0; }, 30000);
}

// A module reader on the module simulator.
bool StartWithReader(PickRun& run) {
    run.readers = portavia::sim::ModuleSim::CreateTcp(false);
    run.readers->AddModule(kReaderId, true);
    run.readerIo = std::make_unique<portavia::sim::ModuleIoSim>(*run.readers);
    return run.driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(run.readers->Port()),
                                             kImageReaderConnected));
    });
}

// --- Reaches ---

// A menu command whose question before the chooser is answered Yes.
std::function<void(PickRun&, const Pick&)> MenuAskingFirst(int command) {
    return [command](PickRun& run, const Pick& pick) {
        pick([&run, command] {
            run.driver.prompter.AnswerMessage(IDYES);
            EXPECT_TRUE(run.driver.ClickMenu(command));
        });
    };
}

// A modal dialog the command opens: pickOn(dialog) runs the picks in it, then it is closed.
void OnDialog(PickRun& run, const std::function<bool()>& open, const std::function<void(QWidget*)>& pickOn) {
    bool opened = false;
    run.driver.OnNextModal([&](QWidget* dialog) {
        opened = true;
        pickOn(dialog);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(open());
    ASSERT_TRUE(run.driver.WaitForModalSteps(30000)) << run.driver.trace.join(u'|').toStdString();
    ASSERT_TRUE(opened);
}

// The page of the device's view, once its read has ended.
template <typename Page> Page* ReadPage(PickRun& run, uint32_t id, int view) {
    auto* page = e2e::OpenDevicePage<Page>(run.driver, id, view);
    if (page != nullptr) {
        ProgramDriver::WaitUntil([&] { return page->isEnabled(); }, 30000);
        ProgramDriver::Pump(300);
    }
    return page;
}

// The media page's chooser `button` ("ctl1014" pictures, "ctl1015" sounds, "ctl1053" language file),
// readied by `ready`.
std::function<void(PickRun&, const Pick&)> MediaChooser(const char* button,
                                                        std::function<void(CTalonisResourceView*)> ready) {
    return [button, ready](PickRun& run, const Pick& pick) {
        auto* page = ReadPage<CTalonisResourceView>(run, kTerminalId, kTalonisInfoView);
        ASSERT_NE(page, nullptr);
        ready(page);
        auto* control = ProgramDriver::Find<QPushButton>(page, QLatin1String(button));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return control->isEnabled(); }))
            << button << " is not offered";
        pick([control] { control->click(); });
    };
}

// Chooses the combo's entry whose data is `value`, as the user's choice does.
void Choose(QComboBox* combo, int value) {
    ASSERT_NE(combo, nullptr);
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Checks the page's check box, as a click does.
void Check(QWidget* page, const char* name) {
    auto* box = ProgramDriver::Find<QAbstractButton>(page, QLatin1String(name));
    ASSERT_NE(box, nullptr) << name;
    if (!box->isChecked()) {
        box->click();
    }
}

std::function<void(PickRun&, const Pick&)> ReaderWiegandButton(const char* button) {
    return [button](PickRun& run, const Pick& pick) {
        // The reader's system page first, as a user meets it; then its Wiegand tab, read whole.
        auto* system = ReadPage<CDeviceParameterView>(run, kReaderId, kDeviceInfoView);
        ASSERT_NE(system, nullptr);
        auto* systemApply = ProgramDriver::Find<QPushButton>(system, QStringLiteral("ctl1050"));
        ASSERT_NE(systemApply, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return systemApply->isEnabled(); }, 30000));
        auto* page = ReadPage<CDeviceWiegandView>(run, kReaderId, kDeviceInfoView);
        ASSERT_NE(page, nullptr);
        auto* apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
        ASSERT_NE(apply, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return apply->isEnabled(); }, 30000))
            << "the tab never read";
        auto* control = ProgramDriver::Find<QPushButton>(page, QLatin1String(button));
        ASSERT_NE(control, nullptr);
        pick([control] { control->click(); });
    };
}

// The report view with the days of the two stored users counted.
CReportsListView* ReportViewWithDays(PickRun& run) {
    CMainFrame& frame = run.driver.Frame();
    frame.ShortcutBar()->SetItemVisible(ID_SHORTCUT_REPORTS, true); // as "항목 표시" does
    if (!run.driver.ClickShortcut(ID_SHORTCUT_REPORTS) || frame.CurrentView() != kReportsListView) {
        return nullptr;
    }
    auto* view = qobject_cast<CReportsListView*>(frame.View(kReportsListView));
    auto& days = view->Calculation().DayRecordMap;
    for (const uint32_t user : {7u, 8u}) {
        auto d = std::make_unique<CTnaDayData>();
        d->nUserID = user;
        d->dtDayStart = MakeTnaTime(2026, 3, 2, 6);
        d->strKey = TnaDateKey(d->dtDayStart) + QString::asprintf("-%010u", user);
        d->nInCode = 1;
        const QString key = d->strKey;
        days.SetAt(key, std::move(d));
    }
    view->m_kindRadios[kReportDaily]->click(); // the daily report shows them
    return view;
}

const Site kSites[] = {
    {"OldLogFileImport", Use::Read, "", StartPlain, MenuAskingFirst(ID_IMPORT_LOGS)},
    {"OldFormatUserImport", Use::Read, "", StartPlain, MenuAskingFirst(ID_IMPORT_USERS)},
    {"UserCsvImport", Use::Read, "", StartPlain,
     [](PickRun& run, const Pick& pick) {
         ASSERT_TRUE(run.driver.ClickShortcut(ID_SHORTCUT_USERS));
         OnDialog(
             run, [&] { return run.driver.ClickTask(133); },
             [&](QWidget* wizard) {
                 auto* page = qobject_cast<QWizard*>(wizard)->currentPage();
                 pick([page] { EXPECT_TRUE(ProgramDriver::ClickButton(page, QStringLiteral("1103"))); });
             });
     }},
    {"UserCsvExport", Use::Write, "csv", StartWithUsers,
     [](PickRun& run, const Pick& pick) {
         ASSERT_TRUE(run.driver.ClickShortcut(ID_SHORTCUT_USERS));
         ASSERT_TRUE(ProgramDriver::ClickButton(&run.driver.Frame(), QStringLiteral("1247"))); // 모두 체크
         OnDialog(
             run, [&] { return run.driver.ClickTask(134); },
             [&](QWidget* dialog) {
                 auto* wizard = qobject_cast<CUserExportWizard*>(dialog);
                 ASSERT_NE(wizard, nullptr);
                 ASSERT_TRUE(
                     ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1229"))); // ">>"
                 wizard->next();
                 ASSERT_EQ(wizard->currentPage(), wizard->Second());
                 pick([wizard] {
                     EXPECT_TRUE(ProgramDriver::ClickButton(wizard->Second(), QStringLiteral("1103")));
                 });
                 EXPECT_TRUE(wizard->Second()->PathEdit()->text().isEmpty()) << "a refused pick was kept";
             });
     }},
    {"UserPhoto", Use::Read, "", StartPlain,
     [](PickRun& run, const Pick& pick) {
         run.driver.OnNextModal([](QWidget* sheet) {
             QTimer::singleShot(0, sheet, [sheet] {
                 auto* basic = sheet->findChild<QWidget*>(QStringLiteral("156"));        // the basic page
                 EXPECT_TRUE(ProgramDriver::ClickButton(basic, QStringLiteral("1014"))); // 사진
                 qobject_cast<QDialog*>(sheet)->reject(); // once the photo dialog has closed
             });
         });
         run.driver.OnNextModal([&](QWidget* photo) {
             pick([photo] {
                 EXPECT_TRUE(ProgramDriver::ClickButton(photo, QStringLiteral("1014")));
             }); // 사진 변경
             qobject_cast<QDialog*>(photo)->reject();
         });
         ASSERT_TRUE(run.driver.ClickMenu(ID_USER_ADD));
         ASSERT_TRUE(run.driver.WaitForModalSteps(30000)) << run.driver.trace.join(u'|').toStdString();
     }},
    {"FirmwareFile", Use::Read, "", StartWithTerminal,
     [](PickRun& run, const Pick& pick) {
         OnDialog(
             run, [&] { return run.driver.ClickMenu(ID_FIRMWARE_UPGRADE); },
             [&](QWidget* dialog) {
                 ASSERT_NE(qobject_cast<CFirmwareUpgradeDlg*>(dialog), nullptr);
                 pick([dialog] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("271"))); });
                 EXPECT_FALSE(ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1"))->isEnabled())
                     << "a refused file can be sent";
             });
     }},
    {"ResetCodeFileOpen", Use::Read, "", StartWithTerminal,
     [](PickRun& run, const Pick& pick) {
         OnDialog(
             run, [&] { return run.driver.ClickMenu(ID_PASSWORD_RESET); },
             [&](QWidget* dialog) {
                 auto* reset = qobject_cast<CPasswordResetDlg*>(dialog);
                 ASSERT_NE(reset, nullptr);
                 pick([reset] { reset->ActionButton()->click(); });
                 EXPECT_TRUE(reset->FilePath().isEmpty());
             });
     }},
    {"ChallengeCodeSave", Use::Write, "", StartWithTerminal,
     [](PickRun& run, const Pick& pick) {
         OnDialog(
             run, [&] { return run.driver.ClickMenu(ID_RESET_CODE); },
             [&](QWidget* dialog) {
                 auto* challenge = qobject_cast<CResetCodeDlg*>(dialog);
                 ASSERT_NE(challenge, nullptr);
                 challenge->ActionButton()->click(); // 가져오기: the terminal's challenge
                 ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return challenge->SaveButton()->isEnabled(); }));
                 pick([challenge] { challenge->SaveButton()->click(); });
             });
     }},
    {"MediaLanguageFile", Use::Read, "", StartWithTerminal,
     MediaChooser("ctl1053", [](CTalonisResourceView* page) { Choose(page->Combo(1023), 1); })},
    {"MediaSlides", Use::Read, "", StartWithTerminal,
     MediaChooser("ctl1014",
                  [](CTalonisResourceView* page) {
                      Check(page, "ctl1021"); // 배경화면 전송
                      Choose(page->Combo(1022), kMediaSlides);
                  })},
    {"MediaPicture", Use::Read, "", StartWithTerminal,
     MediaChooser("ctl1014",
                  [](CTalonisResourceView* page) {
                      Check(page, "ctl1021");
                      Choose(page->Combo(1022), kMediaLogo);
                  })},
    {"MediaSound", Use::Read, "", StartWithTerminal,
     MediaChooser("ctl1015",
                  [](CTalonisResourceView* page) {
                      Check(page, "ctl1032"); // 소리 전송
                      page->SoundList()->setCurrentIndex(page->SoundList()->model()->index(0, 0));
                  })},
    {"ReaderWiegandFileSave", Use::Write, "qwc", StartWithReader, ReaderWiegandButton("ctl380")},
    {"ReaderWiegandFileLoad", Use::Read, "", StartWithReader, ReaderWiegandButton("ctl381")},
    {"LogCsvExport", Use::Write, "csv", StartWithLogs,
     [](PickRun& run, const Pick& pick) {
         ASSERT_TRUE(run.driver.ClickShortcut(ID_SHORTCUT_LOGS));
         auto* filter = run.driver.Frame().findChild<QWidget*>(QStringLiteral("CLogFilterDlg"));
         ASSERT_NE(filter, nullptr);
         ASSERT_TRUE(ProgramDriver::ClickButton(filter, LoadString(62153))); // the stored logs listed
         ASSERT_TRUE(ProgramDriver::WaitUntil([] { return !g_LogDataList.empty(); }));
         OnDialog(
             run, [&] { return run.driver.ClickTask(172); },
             [&](QWidget* dialog) {
                 auto* wizard = qobject_cast<CReportsExportWizard*>(dialog);
                 ASSERT_NE(wizard, nullptr);
                 wizard->First()->UnchosenList()->setCurrentRow(0);
                 wizard->First()->AddButton()->click();
                 wizard->next();
                 ASSERT_EQ(wizard->currentPage(), wizard->Second());
                 pick([wizard] {
                     EXPECT_TRUE(ProgramDriver::ClickButton(wizard->Second(), LoadString(61161)));
                 });
                 EXPECT_TRUE(wizard->Second()->FileEdit()->text().isEmpty()) << "a refused pick was kept";
             });
     }},
    {"ReportCsvExport", Use::Write, "csv", StartWithUsers,
     [](PickRun& run, const Pick& pick) {
         CReportsListView* view = ReportViewWithDays(run);
         ASSERT_NE(view, nullptr);
         pick([view] {
             EXPECT_TRUE(ProgramDriver::ClickButton(view, LoadString(69018)));
         }); // CSV파일 내보내기
     }},
    {"ReportPdf", Use::Write, "pdf", StartWithUsers,
     [](PickRun& run, const Pick& pick) {
         CReportsListView* view = ReportViewWithDays(run);
         ASSERT_NE(view, nullptr);
         OnDialog(
             run, [&] { return ProgramDriver::ClickButton(view, LoadString(69017)); }, // 미리보기
             [&](QWidget* dialog) {
                 ASSERT_NE(qobject_cast<CReportPreviewDlg*>(dialog), nullptr);
                 ProgramDriver::Pump(100);
                 pick([dialog] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, LoadString(69471))); });
             });
     }},
    {"BackupFolders", Use::Folder, "", StartPlain,
     [](PickRun& run, const Pick& pick) {
         OnDialog(
             run, [&] { return run.driver.ClickMenu(ID_OPTIONS); },
             [&](QWidget* dialog) {
                 auto* options = qobject_cast<COptionsDlg*>(dialog);
                 ASSERT_NE(options, nullptr);
                 auto* manual = qobject_cast<QAbstractButton*>(options->Control(IDC_BROWSE_USER_BACKUP));
                 ASSERT_NE(manual, nullptr);
                 pick([manual] { manual->click(); });
             });
     }},
};

class FileChooser : public ::testing::TestWithParam<Site> {};

TEST_P(FileChooser, RefusesAtOnceWhatIsNoFileOfItsKindAndNamesIt) {
    const Site& site = GetParam();
    PickRun run;
    ASSERT_TRUE(site.start(run)) << "the program did not start";
    Places places(run.driver.DataFolder().path());
    const std::vector<Given> givens = places.For(site.use, QLatin1String(site.extension));
    int reached = 0;
    site.reach(run, [&](const std::function<void()>& click) {
        ++reached;
        for (const Given& given : givens) {
            SCOPED_TRACE(given.what);
            run.driver.prompter.AnswerChooser(given.answer);
            run.driver.ForgetStatus();
            const int from = int(run.driver.trace.size());
            bool blocked = false;
            {
                FifoWatchdog watchdog(places.Fifos());
                click();
                blocked = watchdog.Fired();
            }
            ProgramDriver::Pump(100);
            EXPECT_FALSE(blocked) << "the program waited on the FIFO";
            EXPECT_TRUE(run.driver.prompter.Exhausted()) << "the chooser was not asked";
            // The refusal is the first and only box after the chooser, and nothing else was said.
            const QStringList since = run.driver.trace.mid(from);
            QStringList said;
            bool asked = false;
            for (const QString& entry : since) {
                asked = asked || entry.startsWith(QLatin1String("chooser:"));
                if (asked && (entry.startsWith(QLatin1String("message:")) ||
                              (entry.startsWith(QLatin1String("status:")) && entry.size() > 7))) {
                    said << entry;
                }
            }
            EXPECT_EQ(said.join(u'|').toStdString(),
                      (QStringLiteral("message:") + Refusal(site.use, given)).toStdString())
                << since.join(u'|').toStdString();
            for (const QByteArray& fifo : places.Fifos()) {
                EXPECT_TRUE(IsFifo(QFile::decodeName(fifo))) << "replaced: " << fifo.constData();
            }
        }
    });
    EXPECT_EQ(reached, 1) << "the chooser's control was not reached";
    ASSERT_TRUE(run.driver.WaitForModalSteps(30000));
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramPickedFile, FileChooser, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) {
                             return std::string(info.param.name);
                         });

// "초기화코드 파일 열기" on a file shorter than a code: refused, naming the file; no code is shown and
// nothing is offered to write.
TEST(ProgramPickedFile, AResetCodeFileShorterThanACodeIsRefused) {
    PickRun run;
    ASSERT_TRUE(StartWithTerminal(run));
    const QString shortFile = run.driver.DataFolder().filePath(QStringLiteral("short.dat"));
    {
        QFile file(shortFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10, char(0x7F)));
    }
    OnDialog(
        run, [&] { return run.driver.ClickMenu(ID_PASSWORD_RESET); },
        [&](QWidget* dialog) {
            auto* reset = qobject_cast<CPasswordResetDlg*>(dialog);
            ASSERT_NE(reset, nullptr);
            run.driver.prompter.AnswerChooser(shortFile);
            const int from = int(run.driver.trace.size());
            reset->ActionButton()->click();
            EXPECT_TRUE(run.driver.prompter.Exhausted());
            EXPECT_TRUE(run.driver.trace.mid(from).contains(
                QStringLiteral("message:") +
                LoadString(kIdsShortCode).arg(QDir::toNativeSeparators(shortFile)).arg(32)))
                << run.driver.trace.mid(from).join(u'|').toStdString();
            EXPECT_TRUE(reset->CodeEdit()->toPlainText().isEmpty()) << "a code of the short file is shown";
            EXPECT_TRUE(reset->Hint()->isHidden()) << "the dialog asks for '쓰기'";
            EXPECT_TRUE(reset->FilePath().isEmpty());
        });
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

} // namespace pickedfiletest
