#include "core/app/PortaviaApp.h"

CPortaviaApp theApp;

CPortaviaApp::CPortaviaApp() = default;

CPortaviaApp::~CPortaviaApp() = default;
