// Where the access views get their tab pages: each rule kind registers a factory for its tab
// (view 4 or 12, tab number). A tab without a factory, or whose factory makes nothing, gets no tab.
#pragma once

#include <QWidget>

#include <functional>

class CAccessListView;

using AccessPageFactory = std::function<CAccessListView*(QWidget* parent)>;

// Puts a factory in for a tab of a view; replaces an earlier one.
void RegisterAccessPage(int viewIndex, int tabNumber, AccessPageFactory factory);
// The page of a tab, or null when there is no factory or it failed (also for lack of memory).
CAccessListView* CreateAccessPage(int viewIndex, int tabNumber, QWidget* parent);
