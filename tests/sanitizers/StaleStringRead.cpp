// A read of freed memory across threads, of the shape a worker meets when it keeps a pointer into a
// string that the window's thread changes: one thread reassigns a QString (its old buffer is freed
// inside QtCore), the other then reads through the constData() pointer it took before. Nothing of
// ours orders the two. scripts/test.sh --sanitize expects AddressSanitizer to report it. The
// ThreadSanitizer run does not: Qt is not instrumented, and the allocations and frees made inside
// QtCore are ignored there (scripts/tsan-suppressions.txt says why).
#include <QString>

#include <atomic>
#include <cstdio>
#include <thread>

int main() {
    QString text = QString::fromLatin1("a name long enough to live in a buffer of its own");
    const QChar* kept = text.constData();
    std::atomic<bool> assigned{false};
    std::thread reader([&] {
        while (!assigned.load(std::memory_order_relaxed)) {
        }
        volatile char16_t first = kept[0].unicode();
        (void)first;
    });
    const QString other = QString::fromLatin1("another");
    text = other; // the old buffer goes, inside QtCore
    assigned.store(true, std::memory_order_relaxed);
    reader.join();
    std::printf("the stale read was not reported\n");
    return 0;
}
