/*
 * Shows a plain text editor for a notice together with its size limit and current size. Each edit
 * passes the text, split into lines, to m_logic for a recount, and m_logic can also fetch the
 * lines itself through its lines hook. The size shown comes from m_logic and is written by
 * ToControls, which onShow triggers. The button row is the shared one, with its defaults button
 * turned into a command that clears the text.
 */
#include "devconfig/ui/NoticeView.h"

#include "core/StringTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

CTalonisNotice::CTalonisNotice(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisNotice"));
    auto* top = new QVBoxLayout(this);
    auto* box = new QGroupBox(LoadString(47851), this);
    auto* boxLayout = new QVBoxLayout(box);
    m_edit = new QTextEdit(box);
    m_edit->setObjectName(QStringLiteral("ctl1013"));
    // Formatted text that is pasted in arrives as plain text, which matches Lines(), where only
    // characters are passed on.
    m_edit->setAcceptRichText(false);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The terminal's bold 22-pixel notice face; Noto Sans CJK KR holds the Korean text.
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(22);
    font.setBold(true);
    m_edit->setFont(font);
    boxLayout->addWidget(m_edit);
    auto* sizes = new QGridLayout;
    const auto numberEdit = [box](int id) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("ctl%1").arg(id));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight);
        edit->setMaximumWidth(80);
        return edit;
    };
    m_limit = numberEdit(1022);
    m_size = numberEdit(1023);
    m_limit->setText(QString::number(kNoticeLimit));
    sizes->addWidget(new QLabel(LoadString(47852), box), 0, 0);
    sizes->addWidget(m_limit, 0, 1);
    sizes->addWidget(new QLabel(LoadString(47853), box), 0, 2);
    sizes->addWidget(new QLabel(LoadString(47854), box), 1, 0);
    sizes->addWidget(m_size, 1, 1);
    sizes->addWidget(new QLabel(LoadString(47853), box), 1, 2);
    sizes->setColumnStretch(3, 1);
    boxLayout->addLayout(sizes);
    top->addWidget(box, 1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    DefaultsButton()->setText(LoadString(47855));
    // "내용 지우기" only empties the text here.
    DefaultsButton()->disconnect(this);
    connect(DefaultsButton(), &QPushButton::clicked, this, [this] { OnDefaults(); });

    m_logic.lines = [this] { return Lines(); };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onEnable = [this](int enable) {
        // EnableAll comes first, because it could otherwise switch the read button back on after
        // it was turned off.
        EnableAll(enable);
        ReadAgainButton()->setEnabled(false); // nothing is read back from a terminal
    };
    connect(m_edit, &QTextEdit::textChanged, this, [this] { m_logic.Recount(Lines()); });
    // The editor has not sent textChanged yet, so the size field gets its first number here.
    ToControls();
    m_logic.EnableControls(0);
}

// Gives one entry for each paragraph, without its line end; a long line that is merely wrapped on
// screen stays one entry. An empty line is kept, so "a", an empty line and "b" give three entries,
// and an empty editor gives one empty string and not an empty list.
QStringList CTalonisNotice::Lines() const {
    QStringList lines;
    for (QTextBlock block = m_edit->document()->begin(); block.isValid(); block = block.next()) {
        lines << block.text();
    }
    return lines;
}

// Clearing the editor sends textChanged when the text changes, so the recount needs no call here.
void CTalonisNotice::OnDefaults() {
    m_edit->clear();
    m_edit->setFocus();
}

void CTalonisNotice::ToControls() {
    m_size->setText(QString::number(m_logic.Notice().size));
}

void InstallTalonisNotice() {
    RegisterTalonisTab(5, [](QWidget* parent) { return new CTalonisNotice(parent); });
}
