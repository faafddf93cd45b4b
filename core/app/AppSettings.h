// The profile settings and options of the application object.
#pragma once

class CAppSettings {
  public:
    // The access model (tb_serveroption): 1 selects the extended model; the "ask" flag.
    int UseAccessGroupEx = 0;
    int UseAccessGroupExAsk = 0;
};
