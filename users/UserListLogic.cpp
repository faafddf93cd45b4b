/*
 * Defines the shared object through which the senders load a user's templates.
 */
#include "users/UserListLogic.h"

CUserListLogic g_UserListLogic;
