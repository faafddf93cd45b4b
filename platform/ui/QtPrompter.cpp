#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QWidget* ParentWindow() {
    return QApplication::activeWindow();
}

std::map<int, QString>& ButtonTexts() {
    static std::map<int, QString> texts;
    return texts;
}

} // namespace

int CQtPrompter::Message(const QString& text, const QString& caption, unsigned style) {
    QMessageBox box(ParentWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Button> buttons;
    switch (style & MB_BUTTONMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) {
        set |= b.button;
    }
    box.setStandardButtons(set);
    for (const Button& b : buttons) {
        const auto text = ButtonTexts().find(b.answer);
        if (text != ButtonTexts().end() && !text->second.isEmpty()) {
            box.button(b.button)->setText(text->second);
        }
    }
    size_t defaultIndex = (style & MB_DEFMASK) == MB_DEFBUTTON2   ? 1
                          : (style & MB_DEFMASK) == MB_DEFBUTTON3 ? 2
                                                                  : 0;
    if (defaultIndex < buttons.size()) {
        box.setDefaultButton(buttons[defaultIndex].button);
    }
    int chosen = box.exec();
    for (const Button& b : buttons) {
        if (chosen == b.button) {
            return b.answer;
        }
    }
    // Closed by the window's close box: Cancel where the set has it, else the default answer.
    for (const Button& b : buttons) {
        if (b.answer == IDCANCEL) {
            return IDCANCEL;
        }
    }
    return DefaultAnswer(style);
}

bool CQtPrompter::ChooseFolder(const QString& title, const QString& startFolder, QString& folder) {
    QString chosen = QFileDialog::getExistingDirectory(ParentWindow(), title, startFolder);
    if (chosen.isEmpty()) {
        return false;
    }
    folder = chosen;
    return true;
}

bool CQtPrompter::ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                                 QString& path) {
    QString chosen = QFileDialog::getOpenFileName(ParentWindow(), title, start, filter);
    if (chosen.isEmpty()) {
        return false;
    }
    path = chosen;
    return true;
}

bool CQtPrompter::ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                                 QString& path) {
    QString chosen = QFileDialog::getSaveFileName(ParentWindow(), title, start, filter);
    if (chosen.isEmpty()) {
        return false;
    }
    path = chosen;
    return true;
}

bool CQtPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                                  QStringList& paths) {
    const QStringList chosen = QFileDialog::getOpenFileNames(ParentWindow(), title, start, filter);
    if (chosen.isEmpty()) {
        return false;
    }
    paths = chosen;
    return true;
}

void SetMessageButtonTexts(std::map<int, QString> texts) {
    ButtonTexts() = std::move(texts);
}
