// The cipher context each open scanner carries: Rijndael with a 256-bit block and a 256-bit key.
#pragma once

#include "Rijndael.h"

// Sets up the context with the scanner key. Nothing encrypts with this key: it is a fixed constant of
// the program, the same for every scanner, and not a secret.
bool RijndaelInitScannerContext(RijndaelContext& context);
