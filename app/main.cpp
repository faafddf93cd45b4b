// The desktop program: builds the application object's start-up and the main window.
#include "app/ProgramSetup.h"
#include "core/app/AppHooks.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/MainFrame.h"
#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Options of our own; everything else goes to the start-up (/Embedding, /Automation).
struct Options {
    QString loginId;
    bool passwordFromStdin = false;
    QString screenshot; // --screenshot FILE: saves the main window as a picture and ends
    QStringList rest;
};

Options ParseOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--login") && i + 1 < arguments.size()) {
            options.loginId = arguments[++i];
        } else if (a == QStringLiteral("--screenshot") && i + 1 < arguments.size()) {
            options.screenshot = arguments[++i];
        } else if (a == QStringLiteral("--password-stdin")) {
            options.passwordFromStdin = true;
        } else {
            options.rest.push_back(a);
        }
    }
    return options;
}

QString ReadPasswordLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    QString password = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

int main(int argc, char** argv) {
    // Local-time conversions read the zone file once instead of on every call when TZ is unset
    // (loading 100,000 users converts each date).
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime");
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Venmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Portavia"));

    CQtPrompter prompter;
    SetPrompter(&prompter);
    InstallProgram();

    const Options options = ParseOptions(QCoreApplication::arguments());
    if (!options.loginId.isEmpty() && options.passwordFromStdin) {
        // The login check without the dialog; a failed check shows the dialog as usual.
        UseCommandLineLogin(options.loginId, ReadPasswordLine());
    }

    // The main window: created (and shown) at the end of the start-up.
    std::unique_ptr<CMainFrame> window;
    AppFrameHooks().createMainWindow = [&window] {
        window = std::make_unique<CMainFrame>(CMainFrame::Start::InStages);
        CMainFrame* shown = window.get();
        AppFrameHooks().raiseMainWindow = [shown] {
            if (shown->isMinimized()) {
                shown->showNormal();
            }
            shown->raise();
            shown->activateWindow();
            return true;
        };
        return true;
    };

    if (!theApp.InitInstance(options.rest)) {
        const int code = theApp.StartExitCode();
        theApp.ExitInstance();
        SetPrompter(nullptr);
        return code;
    }
    if (!window) {
        // An automation start: nothing more to do.
        theApp.ExitInstance();
        SetPrompter(nullptr);
        return 0;
    }

    if (!options.screenshot.isEmpty()) {
        // A second after the window shows (the splash goes 500 ms after the load), and once the
        // start-up's device walk has ended.
        auto* shot = new QTimer(window.get());
        QObject::connect(shot, &QTimer::timeout, window.get(), [&window, &options, shot] {
            if (!window->StartupLoadDone()) {
                return;
            }
            shot->stop();
            const bool saved = window->grab().save(options.screenshot);
            QCoreApplication::exit(saved ? 0 : 1);
        });
        QTimer::singleShot(1000, shot, [shot] { shot->start(50); });
    }

    const int code = app.exec();
    AppFrameHooks().raiseMainWindow = nullptr;
    window.reset();
    theApp.ExitInstance();
    SetPrompter(nullptr);
    return code;
}
