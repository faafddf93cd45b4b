// Terminal user commands for the program's own use: the list and user reads with the capacity of
// the caller's buffers, where the exported calls (portavia_sdk.h) can only assume theirs.
#ifndef PORTAVIA_SDK_TERMINAL_USERS_H
#define PORTAVIA_SDK_TERMINAL_USERS_H

#include "portavia_sdk.h"

#include <cstdint>

// The list reads with room for capacity records (the exported calls pass TQ_USER_LIST_MAX).
// *count is capped at the records the reply carried and at capacity; -307 for capacity < 1.
int GetAllUserInfoWithCapacity(int handle, TQUserHeader* headers, int capacity, int* count);
int GetAllUserInfoExWithCapacity(int handle, TQUserHeaderEx* headers, int capacity, int* count);
int GetAllUserInfoQLPlusWithCapacity(int handle, TQUserHeaderQLPlus* headers, int capacity, int* count);
int GetAllPrivateInfoWithCapacity(int handle, TQPrivateInfo* records, int capacity, int* count);

// The user reads with the size of the template buffer: templates beyond it give -106. The bytes
// of templates written go to *templateBytes (may be null).
int GetUserWithCapacity(int handle, uint32_t userId, TQUserHeader* header, uint8_t* templates,
                        uint32_t templateCapacity, uint32_t* templateBytes);
int GetUserExWithCapacity(int handle, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates,
                          uint32_t templateCapacity, uint32_t* templateBytes);
int GetUserQLPlusWithCapacity(int handle, uint32_t userId, TQUserHeaderQLPlus* header, uint8_t* templates,
                              uint32_t templateCapacity, uint32_t* templateBytes);

#endif
