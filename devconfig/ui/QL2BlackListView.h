// Tab 7 "인증 거부 리스트" of the reader view: the terminal deny-list page under the reader's rule.
#pragma once

#include "devconfig/ui/BlacklistView.h"

class CQL2BlackListView : public CTalonisBlackListView {
  public:
    explicit CQL2BlackListView(QWidget* parent = nullptr) : CTalonisBlackListView(parent) {
        setObjectName(QStringLiteral("CQL2BlackListView"));
        Logic().UseReaderRule();
    }
};

void InstallQL2BlackListView();
