/*
 * Builds the about box from string resources and the application's version text, and registers the
 * function that shows it. InstallAboutDialog has to run before AppDialogs().about is used; each
 * call then builds a new dialog and waits until it closes.
 */
#include "core/ui/AboutDlg.h"

#include "core/StringTable.h"
#include "core/app/AppDialogs.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/CoreDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int IDS_ABOUT_CAPTION = 57664; // "Portavia 정보"
constexpr int IDS_PRODUCT_NAME = 188;    // "Portavia"
constexpr int IDS_ABOUT_VERSION = 63000; // "V %1"
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(IDS_ABOUT_CAPTION));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(LoadString(IDS_PRODUCT_NAME), this);
    QFont font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    name->setFont(font);
    layout->addWidget(name);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("control%1").arg(IDC_VERSION));
    layout->addWidget(m_version);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Comes last because it writes into m_version, which must exist by then.
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    m_version->setText(LoadString(IDS_ABOUT_VERSION).arg(theApp.m_strVersionFull));
}

void InstallAboutDialog() {
    AppDialogs().about = [] {
        CAboutDlg dialog(QApplication::activeWindow());
        // OK gives 1; any other way of closing, such as Escape, gives 2.
        return dialog.exec() == QDialog::Accepted ? 1 : 2;
    };
}
