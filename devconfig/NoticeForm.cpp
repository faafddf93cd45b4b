/*
 * Builds the notice text from typed lines and hooks it into the configuration form, which calls
 * back here to check and send it. Each recount replaces the text and its size together, and the
 * check before sending recounts first, so what goes out is what the page holds then.
 */
#include "devconfig/NoticeForm.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

NoticeText CountNotice(const QStringList& lines) {
    NoticeText result;
    // An empty list counts as one empty line, giving "\n" and size 1.
    const QStringList all = lines.isEmpty() ? QStringList{QString()} : lines;
    for (QString line : all) {
        line.remove(QLatin1Char('\r'));
        line.remove(QLatin1Char('\n'));
        const QString copy = result.text + line + QLatin1Char('\n');
        result.size = static_cast<int>(copy.toUtf8().size());
        // Lines of 1000 and 50 ASCII characters give 1001, then 1052: the text keeps the first
        // line, while the size stays 1052 and so marks the refusal.
        if (result.size > kNoticeLimit) {
            break;
        }
        result.text = copy;
    }
    return result;
}

CNoticeForm::CNoticeForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    // Nothing is read from the terminal; a text too long is refused before any device is touched,
    // on "apply to others" too, so no terminal gets a cut text.
    plan.writing.checkBeforeTraffic = [this](CConfigForm&) {
        if (lines) {
            Recount(lines());
        }
        if (m_notice.size > kNoticeLimit) {
            AfxMessageBox(LoadString(2572), MB_OK | MB_ICONWARNING);
            return 0;
        }
        return 1;
    };
    plan.writing.writeConfig = [this](CConfigForm&, int handle) {
        // Only a first line that alone passes the limit leaves the text empty.
        if (m_notice.text.isEmpty()) {
            return 0;
        }
        return TQ_SendNotice(handle, m_notice.text.toUtf8().constData());
    };
    plan.writing.retryTextId = 4516;
    m_form = CConfigForm(plan, this);
}

void CNoticeForm::Recount(const QStringList& typed) {
    m_notice = CountNotice(typed);
    if (onShow) {
        onShow();
    }
}

void CNoticeForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CNoticeForm::ShowConfig() {
    // Recount calls onShow itself, so the page is shown once on either path.
    if (lines) {
        Recount(lines());
    } else if (onShow) {
        onShow();
    }
}

void CNoticeForm::StoreControls() {}
