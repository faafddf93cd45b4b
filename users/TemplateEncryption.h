// Template encryption and the template key.
#pragma once

class CTemplateEncryptionOps {
  public:
};
