// Puts the holiday-group, door-zone and access-group pages of both models into the access views, and
// the edit dialogs of those lists.
#pragma once

void InstallAccessRulePages();
