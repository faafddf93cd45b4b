// A simulator program run as a person runs it: started as a process of its own from the build folder,
// its printed lines read as they come (where it listens), interrupted at the end; and a program run to
// its end with what it printed (a control command sent with --tell). Also the files the programs read:
// an SDK key file with the secrets the program under test uses. Header only.
//
// What a started program prints on standard error is kept, read as it comes by a thread of its own
// (the program never waits on a full pipe). When the program ends (Stop, at the latest the
// destructor), each write-guard report it printed (sim/guard/WriteGuard.h: a settings write the
// device should not have got) fails the running test, as a report of an in-process simulator does.
#pragma once

#include "tests/common/TestPaths.h"

#include "cipher/KeyConfig.h"
#include "guard/WriteGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simprocess {

// The started program's end of a pipe pair, and the process. Nothing but exec runs in the child.
inline pid_t SpawnSimProgram(const std::string& path, const std::vector<std::string>& arguments, int out,
                             int err) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out, 1);
        dup2(err, 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Reads what is there on fd into text, waiting at most ms for the first bytes; false at its end.
inline bool ReadSome(int fd, std::string& text, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

// A simulator program serving until it is interrupted (at the latest by the destructor).
class SimProcess {
  public:
    // target: the program's CMake target name (BuiltFile).
    SimProcess(const std::string& target, const std::vector<std::string>& arguments) : m_target(target) {
        const std::string path = BuiltFile(target);
        int out[2];
        int err[2];
        if (path.empty() || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        m_pid = SpawnSimProgram(path, arguments, out[1], err[1]);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        // Until the program's end closes the pipe.
        m_errReader = std::thread([this, fd = err[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                const std::lock_guard<std::mutex> hold(m_errMutex);
                m_err.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
        });
    }
    ~SimProcess() {
        Stop();
        if (m_out >= 0) {
            close(m_out);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The rest of the first printed line that starts with prefix (e.g. "tcp 127.0.0.1 " gives the
    // port), read within ms; empty when none came.
    std::string WaitForLine(const std::string& prefix, int ms = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t end;
            while ((end = m_pending.find('\n')) != std::string::npos) {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                m_lines.push_back(line);
                if (line.rfind(prefix, 0) == 0) {
                    return line.substr(prefix.size());
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (m_out < 0 || left <= 0 || !ReadSome(m_out, m_pending, static_cast<int>(left))) {
                return {};
            }
        }
    }
    // A port printed on a line starting with prefix; 0 when none came.
    uint16_t WaitForPort(const std::string& prefix, int ms = 10000) {
        const std::string rest = WaitForLine(prefix, ms);
        return rest.empty() ? 0 : static_cast<uint16_t>(std::stoul(rest));
    }
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return m_lines; }

    // What the program printed on standard error so far (all of it once it has ended).
    std::string ErrorText() {
        const std::lock_guard<std::mutex> hold(m_errMutex);
        return m_err;
    }

    // Interrupts the program as Ctrl-C does and waits for its end (killed after 10 s): its exit code,
    // -1 when it was killed or never started. Then the running test fails once for each write-guard
    // report the program printed.
    int Stop() {
        if (m_pid <= 0) {
            if (m_errReader.joinable()) {
                m_errReader.join(); // a program that never started: its pipe is closed
            }
            return -1;
        }
        kill(m_pid, SIGINT);
        int status = 0;
        int code = -1;
        bool ended = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                ended = true;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        if (m_errReader.joinable()) {
            m_errReader.join(); // every line the program printed is in
        }
        std::istringstream lines(ErrorText());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(portavia::sim::kPrintedReportPrefix, 0) == 0) {
                ADD_FAILURE() << m_target << " reported " << line;
            }
        }
        return code;
    }

  private:
    std::string m_target;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    std::thread m_errReader;
    std::mutex m_errMutex;
    std::string m_err;
};

struct Ran {
    int exitCode = -1; // -1: did not end in time (then killed) or did not start
    std::string out;
    std::string err;
};

// Runs the program to its end (at most ms) and collects what it printed.
inline Ran RunSimProgram(const std::string& target, const std::vector<std::string>& arguments,
                         int ms = 20000) {
    Ran ran;
    const std::string path = BuiltFile(target);
    int out[2];
    int err[2];
    if (path.empty() || pipe2(out, O_CLOEXEC) != 0) {
        return ran;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return ran;
    }
    const pid_t pid = SpawnSimProgram(path, arguments, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
        if (outOpen) {
            outOpen = ReadSome(out[0], ran.out, 10);
        }
        if (errOpen) {
            errOpen = ReadSome(err[0], ran.err, 10);
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    if (outOpen || errOpen) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return ran;
    }
    waitpid(pid, &status, 0);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Sends a control command to a running program as a person does: `program --tell PORT words...`.
inline Ran TellSimProgram(const std::string& target, uint16_t port, const std::vector<std::string>& words) {
    std::vector<std::string> arguments{"--tell", std::to_string(port)};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return RunSimProgram(target, arguments);
}

// The SDK key file format ("name = 64 hexadecimal digits"), holding these keys, written to path
// (mode 0600). False when it could not be written.
inline bool WriteSdkKeyFile(const std::string& path, const SdkKeys& keys) {
    std::ofstream file(path, std::ios::trunc);
    if (!file) {
        return false;
    }
    const auto line = [&file](const char* name, const uint8_t* bytes) {
        file << name << " = ";
        char pair[3];
        for (int i = 0; i < 32; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
            file << pair;
        }
        file << '\n';
    };
    line("builtin_key", keys.builtInKey);
    line("lan_passphrase", keys.lanPassPhrase);
    line("packet_passphrase", keys.packetPassPhrase);
    line("derivation_block", keys.derivationBlock);
    file.close();
    return chmod(path.c_str(), 0600) == 0 && static_cast<bool>(file);
}

} // namespace simprocess
