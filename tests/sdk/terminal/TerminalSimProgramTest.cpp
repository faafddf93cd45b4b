// The terminal simulator as a person starts it: a device type it does not model is refused at
// start-up, one it models starts and says where it listens.
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Started {
    int exitCode = -1; // -1 while it still runs
    std::string out;
    std::string err;
};

// Runs terminal_sim with the arguments until it ends or has printed its first line (then it is
// interrupted).
Started RunTerminalSim(const std::vector<std::string>& arguments) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return {};
    }
    const std::string program = BuiltFile("terminal_sim");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Started started;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) {
        started.out.append(buffer, static_cast<size_t>(n));
        if (started.out.find('\n') != std::string::npos) {
            kill(pid, SIGINT);
            break;
        }
    }
    while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) {
        started.err.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(outPipe[0]);
    close(errPipe[0]);
    const bool interrupted = started.out.find('\n') != std::string::npos;
    started.exitCode = interrupted ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -2);
    return started;
}

} // namespace

TEST(TerminalSimProgram, RefusesATypeItDoesNotModelAndStartsWithOneItDoes) {
    const Started refused = RunTerminalSim({"--type", "1", "--tcp", "0"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("device type 1 is not modelled"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("16 and 17"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");

    for (const char* type : {"0", "16", "17"}) {
        const Started reader = RunTerminalSim({"--type", type, "--tcp", "0"});
        EXPECT_EQ(reader.exitCode, -1) << type << ": " << reader.err;
        EXPECT_EQ(reader.out.rfind("tcp 127.0.0.1 ", 0), 0u) << reader.out;
    }
}
