// The user list's operations without widgets: the user grid (CUserListView) owns one and forwards
// to it, and the logs and card code reach the same operations through g_UserListLogic.
#pragma once

#include "users/UserCodesAndPhotos.h"
#include "users/UserStore.h"
#include "users/TemplateEncryption.h"
#include "users/UserListCommands.h"

class CUserListLogic : public CUserStoreOps,
                       public CUserCodesAndPhotos,
                       public CTemplateEncryptionOps,
                       public CUserListCommands {
  public:
    // The menu command that replaces every user and template by the users of an old user file (*.lst).
    // The whole file is decoded before anything is deleted; the two deletes share one transaction;
    // each user is then stored through InsertUser and shown in the grid.
    void LoadLegacyUserFile();

  protected:
    IUserGridSink* CommandGrid() const override { return GridSink(); }
    void CommandRepopulate() override { RepopulateGrid(); }
};

// The one instance of the program.
extern CUserListLogic g_UserListLogic;
