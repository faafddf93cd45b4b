// The server connection dialog's work: testing an address and port, and saving them.
#pragma once

#include <cstdint>

// Tests a connection to the server at the address (IPv4, host order) and port; the address and
// port become the application's (in memory only). The status text's id: 40000 connected and the
// master profile could be counted, 60191 the query failed, 40004 no connection.
int TestServerConnection(uint32_t address, int port);

// Closes the application's server connection, stores the address and port in the profile, opens
// the main database and makes sure of the administrators. Returns the dialog's result (1 OK, 0 on a
// failure) and the status text's id (40000, 40004 or 60191).
int SaveServerConnection(uint32_t address, int port, int* statusId);
