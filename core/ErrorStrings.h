// String-table ids of the SDK status codes of the two device families.
#pragma once

// Id of the text that reports an unknown status code while a device is connected ("Unknown error").
constexpr int kUnknownErrorStringId = 60000;
// Id of the text that reports an unknown status code while no device is connected.
constexpr int kNotConnectedStringId = 60153;

// The string id of a status code of the module-protocol (MQ_) family. A code without an entry (0 and
// positive values included) gives 60000 when a device is connected and 60153 otherwise.
int GetMQErrorStringId(int code, bool deviceConnected);
// The same for a status code of the terminal-protocol (TQ_) family.
int GetTQErrorStringId(int code, bool deviceConnected);
