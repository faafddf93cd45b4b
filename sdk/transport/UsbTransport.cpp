// USB handles: bulk transfers to the terminal (vendor 0x049F, product 0x505A).
#include "transport/Transports.h"
#include "transport/UsbBackend.h"

namespace {

constexpr int kResetPauseMs = 1000;

// One USB terminal is served at a time: this state exists once for the SDK.
unsigned g_startedGeneration = 0; // the backend whose library was started
int g_interfaceNumber = 0;
unsigned g_transfersSinceOpen = 0;

bool IsTerminal(const UsbDeviceInfo& d) {
    return d.vendor == kTerminalUsbVendor && d.product == kTerminalUsbProduct;
}

// Opens a terminal seen by the last enumeration, sets its configuration and claims its interface.
void* OpenTerminal(UsbBackend& usb, const UsbDeviceInfo& d) {
    if (!d.configReadable)
        return nullptr;
    void* device = usb.Open(d.index);
    if (device == nullptr)
        return nullptr;
    usb.SetConfiguration(device, d.configValue);
    if (!usb.ClaimInterface(device, d.interfaceNumber)) {
        usb.Close(device);
        return nullptr;
    }
    g_interfaceNumber = d.interfaceNumber;
    g_transfersSinceOpen = 0;
    return device;
}

int PurgeNothing(int handle) {
    return IsHandleOfType(handle, TQ_HANDLE_USB) ? 0 : -1;
}

int CloseUsb(int handle) {
    return TQ_CloseUSB(handle);
}

int Transfer(int handle, uint8_t endpoint, uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (!IsHandleOfType(handle, TQ_HANDLE_USB))
        return -1;
    void* device = GetHandleRecord(handle)->object;
    if (device == nullptr)
        return -1;
    const int moved = CurrentUsbBackend().BulkTransfer(device, endpoint, buffer, length, timeoutMs);
    if (moved > 0)
        ++g_transfersSinceOpen;
    return moved;
}

} // namespace

void FillUsbTransportOps(int type, TransportOps& ops) {
    if (type != TQ_HANDLE_USB)
        return;
    ops.receive = UsbBulkRead;
    ops.send = UsbBulkWrite;
    ops.purgeInput = UsbResetAndReopen;
    ops.purgeOutput = PurgeNothing;
    ops.close = CloseUsb;
}

extern "C" int TQ_OpenUSB(int* handle) {
    UsbBackend& usb = CurrentUsbBackend();
    if (g_startedGeneration != UsbBackendGeneration()) {
        if (!usb.Init())
            return TQ_ERR_USB;
        g_startedGeneration = UsbBackendGeneration();
    }
    const int h = AllocateHandle(TQ_HANDLE_USB);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    void* device = nullptr;
    for (const UsbDeviceInfo& d : usb.Enumerate()) {
        if (!IsTerminal(d))
            continue; // never reset someone else's device
        if (!d.configReadable) {
            // A terminal whose descriptor could not be read gets a reset; the next open finds it.
            if (void* stuck = usb.Open(d.index)) {
                usb.Reset(stuck);
                usb.Close(stuck);
            }
            usb.Pause(kResetPauseMs);
        }
        device = OpenTerminal(usb, d);
        break;
    }
    if (device == nullptr) {
        FreeHandle(h);
        return TQ_ERR_USB;
    }
    GetHandleRecord(h)->object = device;
    if (handle != nullptr)
        *handle = h;
    return TQ_OK;
}

extern "C" int TQ_CloseUSB(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_USB))
        return TQ_ERR_INVALID_HANDLE;
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r->object != nullptr) {
        UsbBackend& usb = CurrentUsbBackend();
        usb.ReleaseInterface(r->object, g_interfaceNumber); // fails quietly once unplugged
        usb.Close(r->object);
        r->object = nullptr;
    }
    FreeHandle(handle);
    return TQ_OK;
}

// One bulk transfer: its time-out covers the whole transfer, so it is the receive's deadline.
int UsbBulkRead(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    return Transfer(handle, kTerminalBulkIn, buffer, length, timeoutMs);
}

int UsbBulkWrite(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    // The OUT direction only reads the buffer.
    return Transfer(handle, kTerminalBulkOut, const_cast<uint8_t*>(buffer), length, timeoutMs);
}

int UsbResetAndReopen(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_USB))
        return -1;
    if (g_transfersSinceOpen == 0)
        return 0;
    g_transfersSinceOpen = 0;
    UsbBackend& usb = CurrentUsbBackend();
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r->object != nullptr) {
        usb.Reset(r->object);
        usb.Close(r->object);
        r->object = nullptr;
    }
    usb.Pause(kResetPauseMs);
    for (const UsbDeviceInfo& d : usb.Enumerate()) {
        if (IsTerminal(d)) {
            r->object = OpenTerminal(usb, d);
            break;
        }
    }
    return r->object != nullptr ? 0 : TQ_ERR_USB;
}
