// The notice page: a text the terminals show to their users, sent as typed (never read back), at
// most 1024 bytes of UTF-8.
#pragma once

#include "devconfig/ConfigForm.h"

#include <QString>
#include <QStringList>

#include <functional>

constexpr int kNoticeLimit = 1024;

// The text as sent: each line without CR and LF, followed by "\n"; the lines stop before the first
// one that would take the text past the limit. size is the bytes of the text with that line (so a
// text that is too long shows a size above the limit).
struct NoticeText {
    QString text;
    int size = 0;
};
NoticeText CountNotice(const QStringList& lines);

class CNoticeForm : public IConfigFormHost {
  public:
    CNoticeForm();
    CConfigForm& Form() { return m_form; }
    const NoticeText& Notice() const { return m_notice; }
    // The lines typed (the page gives them before every count).
    void Recount(const QStringList& lines);

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void StoreControls() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<QStringList()> lines; // the page's lines

  private:
    CConfigForm m_form;
    NoticeText m_notice{QStringLiteral("\n"), 1};
};
