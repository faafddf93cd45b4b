// Where test and benchmark programs find their data and the helper programs and libraries the build
// made. The paths are looked up when the program runs, not compiled in, so that a checkout in another
// folder compiles to the same objects (and gets the compiler cache's hits).
//
// A path comes from the environment variable of its name when that is set, else from the line
// "NAME=path" of portavia-test-paths.txt, which CMake writes into the build folder: the file is looked
// for in the program's folder and the folders above it, so a test program run by hand finds it too.
// Header only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace portavia::testpaths {

// The lines of the build folder's path file, read once; empty when there is none.
inline const std::map<std::string, std::string>& BuildFolderPaths() {
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> found;
        std::error_code error;
        std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        for (; !error && !folder.empty(); folder = folder.parent_path()) {
            std::ifstream in(folder / "portavia-test-paths.txt");
            if (in) {
                std::string line;
                while (std::getline(in, line)) {
                    const auto equals = line.find('=');
                    if (equals != std::string::npos) {
                        found[line.substr(0, equals)] = line.substr(equals + 1);
                    }
                }
                break;
            }
            if (folder == folder.root_path()) {
                break;
            }
        }
        return found;
    }();
    return paths;
}

// The path of that name; empty when neither the environment nor the path file names it.
inline std::string Path(const char* name) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
        return value;
    }
    const auto& paths = BuildFolderPaths();
    const auto it = paths.find(name);
    return it == paths.end() ? std::string() : it->second;
}

} // namespace portavia::testpaths

// The fixtures in tests/data.
inline std::string TestDataDir() {
    return portavia::testpaths::Path("PORTAVIA_TEST_DATA_DIR");
}

// The folder holding FVC2002_DB1_B/, the public fingerprint images (may be absent).
inline std::string FpDataDir() {
    return portavia::testpaths::Path("PORTAVIA_FPDATA_DIR");
}

// A program or library the build made, by its CMake target name, e.g. BuiltFile("terminal_sim").
inline std::string BuiltFile(const std::string& target) {
    return portavia::testpaths::Path(("PORTAVIA_BUILT_" + target).c_str());
}
