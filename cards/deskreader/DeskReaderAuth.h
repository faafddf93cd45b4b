// Key loading and sector authentication on the desktop reader, shared by both card formats.
#pragma once

#include "SiteKey.h"

#include <cstdint>

// The opening slot the card classes note for a sector that only the transport key opened.
constexpr int kOpenedByTransportKey = 3;

// Loads a key into a slot of the reader; the request record is wiped afterwards. true on success.
bool LoadDeskReaderKey(int slot, const SiteKey& key);

// Authenticates the sector of `block` with the key in `slot`. On success `serial` holds the card's
// serial number.
bool DeskReaderOpens(int slot, int block, std::uint32_t& serial);

// A sector that none of the loaded site keys opens may still carry the factory transport key: a
// blank card, or a sector not written yet. The transport key goes into the directory key's slot for
// this one try and the directory key is loaded back. false when the transport key is one of
// `loaded` (it was tried already) or does not open the sector.
bool DeskReaderOpensWithTransportKey(int block, std::uint32_t& serial, const SiteKey* loaded1,
                                     const SiteKey* loaded2);
