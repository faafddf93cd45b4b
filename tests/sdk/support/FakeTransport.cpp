/*
 * Stands in for a real transport by replacing five entries of a handle type's operation table with
 * static functions. Each function finds its object through the handle's record, which Open binds,
 * then works on that object's queues and logs. Test code scripts replies and failures and reads
 * the logs through the public methods, and the mutex lets it do so while the SDK runs on another
 * thread.
 */
#include "FakeTransport.h"

#include "common/HandleTable.h"

#include <algorithm>
#include <cstring>

// Frees only handles whose record still points here: a handle number may have been released
// elsewhere and given to another owner since.
FakeTransport::~FakeTransport() {
    for (int h : handles_) {
        TQHandleRecord* r = GetHandleRecord(h);
        if (r != nullptr && r->object == this) {
            r->object = nullptr;
            FreeHandle(h);
        }
    }
}

void FakeTransport::Install(int type) {
    // Starting from the current table keeps the entries that are not replaced below.
    TransportOps ops = GetTransportOps(type);
    ops.receive = &FakeTransport::Receive;
    ops.send = &FakeTransport::Send;
    ops.purgeInput = &FakeTransport::PurgeInput;
    ops.purgeOutput = &FakeTransport::PurgeOutput;
    ops.close = &FakeTransport::Close;
    SetTransportOps(type, ops);
}

// The cast is unchecked, so the handle must belong to a fake and not to a type with its own kind
// of object.
FakeTransport* FakeTransport::ForHandle(int handle) {
    TQHandleRecord* r = GetHandleRecord(handle);
    return r ? static_cast<FakeTransport*>(r->object) : nullptr;
}

int FakeTransport::Open(int type, int baudRate) {
    const int h = AllocateHandle(type);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    TQHandleRecord* r = GetHandleRecord(h);
    r->object = this;
    r->baudRate = baudRate;
    std::lock_guard lock(mutex_);
    handles_.push_back(h);
    return h;
}

void FakeTransport::QueueReceive(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
}

// Sets the count and does not add to it: after FailReceives(3), FailReceives(1) leaves one failure
// pending.
void FakeTransport::FailReceives(int n) {
    std::lock_guard lock(mutex_);
    failReceives_ = n;
}

void FakeTransport::FailSends(int n) {
    std::lock_guard lock(mutex_);
    failSends_ = n;
}

void FakeTransport::SetSendLimit(int bytes) {
    std::lock_guard lock(mutex_);
    sendLimit_ = bytes;
}

std::vector<uint8_t> FakeTransport::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::vector<uint8_t>> FakeTransport::SentChunks() const {
    std::lock_guard lock(mutex_);
    return sentChunks_;
}

std::vector<std::string> FakeTransport::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeTransport::CountCalls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

std::vector<int> FakeTransport::Timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

// Clears only the logs. Queued input, pending failures and the send limit stay in force.
void FakeTransport::ClearRecord() {
    std::lock_guard lock(mutex_);
    sent_.clear();
    sentChunks_.clear();
    calls_.clear();
    timeouts_.clear();
}

int FakeTransport::Receive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    FakeTransport* f = ForHandle(handle);
    if (f == nullptr)
        return -1;
    std::lock_guard lock(f->mutex_);
    // The call is logged before the failure check, so failed calls appear in Calls and Timeouts
    // too.
    f->calls_.push_back("receive");
    f->timeouts_.push_back(timeoutMs);
    // A scripted failure consumes no input; the queued bytes are still there for the next receive.
    if (f->failReceives_ > 0) {
        --f->failReceives_;
        return -1;
    }
    // What has arrived, up to the length asked: fewer bytes model a time-out.
    const size_t n = std::min<size_t>(length, f->incoming_.size() - f->incomingPos_);
    if (n != 0)
        std::memcpy(buffer, f->incoming_.data() + f->incomingPos_, n);
    // Input is consumed by moving a position, not by erasing. With 10 bytes queued, three receives
    // of 8 return 8, 2 and 0.
    f->incomingPos_ += n;
    return static_cast<int>(n);
}

int FakeTransport::Send(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    FakeTransport* f = ForHandle(handle);
    if (f == nullptr)
        return -1;
    std::lock_guard lock(f->mutex_);
    f->calls_.push_back("send");
    f->timeouts_.push_back(timeoutMs);
    if (f->failSends_ > 0) {
        --f->failSends_;
        return -1;
    }
    size_t n = length;
    // With a limit of 4, a send of 10 bytes records and returns 4, and the caller has to send the
    // rest. A limit of 0 accepts nothing but still records an empty chunk.
    if (f->sendLimit_ >= 0)
        n = std::min<size_t>(n, static_cast<size_t>(f->sendLimit_));
    f->sent_.insert(f->sent_.end(), buffer, buffer + n);
    f->sentChunks_.emplace_back(buffer, buffer + n);
    return static_cast<int>(n);
}

// Only logs the call. Queued bytes survive, so a test can script a reply before running code that
// purges its input first.
int FakeTransport::PurgeInput(int handle) {
    FakeTransport* f = ForHandle(handle);
    if (f == nullptr)
        return -1;
    std::lock_guard lock(f->mutex_);
    f->calls_.push_back("purge-input");
    return 0;
}

int FakeTransport::PurgeOutput(int handle) {
    FakeTransport* f = ForHandle(handle);
    if (f == nullptr)
        return -1;
    std::lock_guard lock(f->mutex_);
    f->calls_.push_back("purge-output");
    return 0;
}

int FakeTransport::Close(int handle) {
    FakeTransport* f = ForHandle(handle);
    if (f == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    {
        // The lock covers only the fake's own lists and is released before the handle table is
        // touched.
        std::lock_guard lock(f->mutex_);
        f->calls_.push_back("close");
        f->handles_.erase(std::remove(f->handles_.begin(), f->handles_.end(), handle), f->handles_.end());
    }
    // The record is unbound before the handle is freed, so a reused handle number does not lead
    // back to this fake.
    GetHandleRecord(handle)->object = nullptr;
    FreeHandle(handle);
    return TQ_OK;
}
