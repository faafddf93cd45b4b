// Start-up of the smart-card services of the desktop program: the desktop reader from the profile
// and what the card information dialog needs from the rest of the program.
#pragma once

void InstallSmartCardServices();
