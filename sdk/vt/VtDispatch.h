// Where the virtual terminal fills the dispatch slots of the TQ_ calls it serves
// (terminal/VirtualTerminalHook.h). TQ_OpenUSBMemory runs RegisterVirtualTerminalHandlers, which
// fills every slot once per process:
//   - RegisterVtStoreHandlers (VtDispatch.cpp): drive and device-ID calls, users, configuration;
//   - RegisterVtLogHandlers (VtLogDispatch.cpp): logs, access tables, notice and resource files.
// A handler receives the call's own arguments; it starts with ResolveVirtualTerminal
// (vt/VtFileStore.h) for the handle's status (-101, -260) and its target folder.
#ifndef PORTAVIA_SDK_VT_DISPATCH_H
#define PORTAVIA_SDK_VT_DISPATCH_H

void RegisterVirtualTerminalHandlers();
void RegisterVtStoreHandlers();
void RegisterVtLogHandlers();

#endif
