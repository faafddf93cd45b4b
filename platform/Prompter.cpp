#include "platform/Prompter.h"

#include <atomic>
#include <cstdio>

namespace {

class CConsolePrompter : public IPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        return DefaultAnswer(style);
    }
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, const QString&, QString&) override { return false; }
};

CConsolePrompter g_consolePrompter;
std::atomic<IPrompter*> g_prompter{nullptr};

} // namespace

IPrompter& Prompter() {
    IPrompter* p = g_prompter.load();
    return p ? *p : g_consolePrompter;
}

void SetPrompter(IPrompter* prompter) {
    g_prompter.store(prompter);
}

bool IPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString& filter,
                                QStringList& paths) {
    QString path;
    if (!ChooseOpenFile(title, start, filter, path)) {
        return false;
    }
    paths = QStringList{path};
    return true;
}

int AfxMessageBox(const QString& text, unsigned style) {
    return Prompter().Message(text, QStringLiteral("Portavia"), style);
}

int DefaultAnswer(unsigned style) {
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    unsigned set = style & MB_BUTTONMASK;
    if (set > 5) {
        return IDOK;
    }
    switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2:
        return second[set];
    case MB_DEFBUTTON3:
        return third[set];
    default:
        return first[set];
    }
}

void CScriptedPrompter::AnswerMessage(int answer) {
    m_messageAnswers.push_back(answer);
}

void CScriptedPrompter::AnswerChooser(const QString& path) {
    m_chooserAnswers.push_back(path);
}

int CScriptedPrompter::Message(const QString& text, const QString& caption, unsigned style) {
    asked.push_back({Asked::MessageBox, text, caption, style});
    if (m_messageAnswers.empty()) {
        if (onUnexpected) {
            onUnexpected(QStringLiteral("message box: ") + text);
        }
        return IDCANCEL;
    }
    int answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

bool CScriptedPrompter::Choose(Asked::Kind kind, const QString& title, const QString& start, QString& path) {
    asked.push_back({kind, title, start, 0});
    if (m_chooserAnswers.empty()) {
        if (onUnexpected) {
            onUnexpected(QStringLiteral("chooser: ") + title);
        }
        return false;
    }
    QString answer = m_chooserAnswers.front();
    m_chooserAnswers.pop_front();
    if (answer.isEmpty()) {
        return false;
    }
    path = answer;
    return true;
}

bool CScriptedPrompter::ChooseFolder(const QString& title, const QString& startFolder, QString& folder) {
    return Choose(Asked::Folder, title, startFolder, folder);
}

bool CScriptedPrompter::ChooseOpenFile(const QString& title, const QString& start, const QString&,
                                       QString& path) {
    return Choose(Asked::OpenFile, title, start, path);
}

bool CScriptedPrompter::ChooseSaveFile(const QString& title, const QString& start, const QString&,
                                       QString& path) {
    return Choose(Asked::SaveFile, title, start, path);
}

bool CScriptedPrompter::ChooseOpenFiles(const QString& title, const QString& start, const QString&,
                                        QStringList& paths) {
    QString joined;
    if (!Choose(Asked::OpenFile, title, start, joined)) {
        return false;
    }
    paths = joined.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !paths.isEmpty();
}

QStringList CScriptedPrompter::Messages() const {
    QStringList out;
    for (const Asked& a : asked) {
        if (a.kind == Asked::MessageBox) {
            out << a.text;
        }
    }
    return out;
}

CScopedPrompter::CScopedPrompter(IPrompter* prompter) : m_previous(g_prompter.load()) {
    SetPrompter(prompter);
}

CScopedPrompter::~CScopedPrompter() {
    SetPrompter(m_previous);
}
