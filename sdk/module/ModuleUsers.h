// Users and templates of module readers, enrolment: the capacity-checked forms of the exported
// calls that take no buffer size. The program calls these; the exported calls pass the largest
// size their header comment names. A reply announcing more than fits gives -114 and writes nothing.
#pragma once

#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

// Users of the module; capacity in elements. A list of more than MQ_USER_LIST_MAX_ENTRIES
// entries, or one whose byte length is not 8 per entry, gives -114.
int GetAllUserInfo(MQUserInfo* users, int capacity, int* userCount, int* entryCount);
int GetAllUserInfoEx(MQUserInfoEx* users, int capacity, int* userCount, int* entryCount);

// All templates of a user; capacity in bytes. templateSize (optional) receives the size of one.
int ReadTemplate(uint32_t userId, int* count, uint8_t* templates, int capacity, int* templateSize = nullptr);
int ReadOneTemplate(uint32_t userId, int subIndex, uint8_t* templ, int capacity, int* size = nullptr);
int ScanTemplate(uint8_t* templ, int capacity, int* size, int* param);

// Fields of a reply packet of the current kind (13 or 15 bytes).
uint8_t ReplyFlag(const uint8_t* reply);
void ReplyFields(const uint8_t* reply, int* param, int* size);

// The user-info callback (progress of a list or a user-database file).
void ReportUserProgress(int index, int count);

// Enrol mode ("0", "2" and "B" are single-scan modes) and the scans completed, kept for the process.
void SetEnrolMode(int mode);
int EnrolMode();
int EnrolStage();

} // namespace mq
