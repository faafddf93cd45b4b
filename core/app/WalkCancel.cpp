/*
 * Keeps the open walks as a stack linked through the scope objects themselves: the constructor
 * pushes, the destructor pops, and the static calls look only at the top.
 */
#include "core/app/WalkCancel.h"

namespace {

CCancellableWalk* g_innermost = nullptr;

} // namespace

CCancellableWalk::CCancellableWalk() : m_outer(g_innermost) {
    g_innermost = this;
}

CCancellableWalk::~CCancellableWalk() {
    g_innermost = m_outer;
}

bool CCancellableWalk::Open() {
    return g_innermost != nullptr;
}

bool CCancellableWalk::CancelOpen() {
    if (g_innermost == nullptr) {
        return false;
    }
    g_innermost->m_cancelled = true;
    return true;
}

bool CCancellableWalk::OpenCancelled() {
    return g_innermost != nullptr && g_innermost->m_cancelled;
}
