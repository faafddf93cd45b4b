// While it lives, the calling thread is held to the file modes as a plain user is: a superuser's thread
// drops the capabilities that pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from its effective
// set and takes them back at the end. A test that makes a folder or a file read-only with chmod then
// meets the refusal whoever runs it. Only the calling thread is affected.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class FileRightsHonoured {
  public:
    FileRightsHonoured() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~FileRightsHonoured() {
        if (m_lowered) {
            syscall(SYS_capset, &m_header, m_saved);
        }
    }
    FileRightsHonoured(const FileRightsHonoured&) = delete;
    FileRightsHonoured& operator=(const FileRightsHonoured&) = delete;

  private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
