#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace {

// A box or chooser belongs to the window the user works in: the top modal dialog or box while one is
// up (it stands over it, centred on it, and takes input as it does), else the active window. A
// pop-up of a job is no owner (it goes when the job ends, and its box would go unseen with it): the
// window it belongs to stands in.
QWidget* ParentWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    QWidget* active = QApplication::activeWindow();
    while (active != nullptr && active->property(kPopupWindowProperty).toBool()) {
        QWidget* parent = active->parentWidget();
        active = parent != nullptr ? parent->window() : nullptr;
    }
    return active;
}

std::map<int, QString>& ButtonTexts() {
    static std::map<int, QString> texts;
    return texts;
}

QString& FolderTypeText() {
    static QString text;
    return text;
}

QString& ByteUnitText() {
    static QString text;
    return text;
}

// Qt's file model names a folder's type in English whatever the translation ("Folder": its
// translation has no word for it) and writes the modified column in the machine's locale ("16 Dec
// 2026 10:18") and the size of a small file in bytes in the machine's language ("5 bytes"); the
// dialog shows them in the program's own words, the time with its seconds, as every other time of
// the program.
class CFileColumnsProxy : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        if (index.column() == 1) {
            const QModelIndex source = mapToSource(index);
            if (!files->isDir(source) && !ByteUnitText().isEmpty()) {
                const qint64 bytes = files->size(source);
                return bytes < 1024 ? QLocale().toString(bytes) + QLatin1Char(' ') + ByteUnitText()
                                    : QLocale().formattedDataSize(bytes);
            }
        } else if (index.column() == 2) {
            if (files->isDir(mapToSource(index)) && !FolderTypeText().isEmpty()) {
                return FolderTypeText();
            }
        } else if (index.column() == 3) {
            const QLocale locale;
            QString format = locale.dateTimeFormat(QLocale::ShortFormat);
            if (!format.contains(QLatin1String("ss"))) {
                format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
            }
            return locale.toString(files->lastModified(mapToSource(index)), format);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt's own file dialog, never the desktop's (which speaks the machine's language), as the static
// QFileDialog functions open it but with room: the size, type and date columns as wide as their
// texts, the name taking the rest of a dialog wide enough for all four.
QStringList RunFileDialog(const QString& title, const QString& start, const QString& filter,
                          QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    QFileDialog dialog(ParentWindow(), title, start, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (mode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    if (dialog.findChild<QTreeView*>(QStringLiteral("treeView")) != nullptr) { // Qt's own dialog
        dialog.setProxyModel(new CFileColumnsProxy(&dialog));
    }
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    QSize size = dialog.sizeHint().expandedTo(QSize(760, 480));
    if (const QScreen* screen = dialog.screen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    dialog.resize(size);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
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
    const QStringList chosen =
        RunFileDialog(title, startFolder, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen);
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return false;
    }
    folder = chosen.front();
    return true;
}

bool CQtPrompter::ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                                 QString& path) {
    const QStringList chosen =
        RunFileDialog(title, start, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return false;
    }
    path = chosen.front();
    return true;
}

bool CQtPrompter::ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                                 QString& path) {
    const QStringList chosen =
        RunFileDialog(title, start, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave);
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return false;
    }
    path = chosen.front();
    return true;
}

bool CQtPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                                  QStringList& paths) {
    const QStringList chosen =
        RunFileDialog(title, start, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    if (chosen.isEmpty()) {
        return false;
    }
    paths = chosen;
    return true;
}

void SetMessageButtonTexts(std::map<int, QString> texts) {
    ButtonTexts() = std::move(texts);
}

void SetFolderTypeText(const QString& text) {
    FolderTypeText() = text;
}

void SetByteUnitText(const QString& text) {
    ByteUnitText() = text;
}
