// The program's version numbers, as the build defines them.
#pragma once

struct BuildVersion {
    unsigned major;
    unsigned minor;
    unsigned build;
    unsigned revision;
};

BuildVersion PortaviaBuildVersion();
