// portavia-admin ID: makes the databases in the data folder as the program's start-up does and
// adds an active master administrator with that ID; the password is read from standard input.
#include "core/app/AdminTool.h"
#include "core/app/PortaviaApp.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: portavia-admin ID   (the password is read from standard input)\n");
        return 2;
    }
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const QString password = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    QString error;
    const int result = AddMasterAdministrator(arguments[1], password, &error);
    theApp.ExitInstance();
    if (result != 0) {
        std::fprintf(stderr, "portavia-admin: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
