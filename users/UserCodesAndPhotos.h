// Code tables, custom-field settings, user photos, the old user file and the T&A tables.
#pragma once

class CUserCodesAndPhotos {
  public:
};
