// Loading and storing users and their templates (tb_userinfo, tb_template).
#pragma once

class CUserStoreOps {
  public:
};
