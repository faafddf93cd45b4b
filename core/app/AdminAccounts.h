// Administrator accounts, the login and the rights of the logged-in administrator.
#pragma once

class CAppAdmin {
  public:
    // Rights of the logged-in administrator.
    int m_nViewAuthority = 0;
    int m_nManageAuthority = 0;

    // 1 when every bit of the mask is set in the view (manage) rights; a mask of 0 is granted.
    int HasViewAuthority(int mask) const { return (m_nViewAuthority & mask) == mask ? 1 : 0; }
    int HasManageAuthority(int mask) const { return (m_nManageAuthority & mask) == mask ? 1 : 0; }
};
