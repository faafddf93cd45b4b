// The small shared dialogs and the question box on the offscreen platform: results of every
// button and of the close box, the rename trimming and the list placed over the caller's rectangle.
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/QuestionDlg.h"
#include "frame/ui/SharedDialogs.h"

#include "core/StringTable.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The dialog is opened with show(), not exec(), so no nested event loop runs: the click or close()
// is handled before the call returns and result() can be read at once. Button 0 stands for the
// close box; other values are ids looked up through Button().
template <typename Dialog> int ResultOfButton(int button) {
    Dialog dialog;
    dialog.m_strMessage = "중복된 사용자입니다";
    dialog.show();
    if (button == 0) {
        dialog.close();
    } else {
        dialog.Button(button)->click();
    }
    EXPECT_FALSE(dialog.isVisible());
    return dialog.result();
}

TEST(ManyItemsQuestions, EveryButtonAndTheCloseBox) {
    struct Case {
        int button; // 0: the close box
        int confirmAll;
        int templateOverwrite;
    };
    // The same button ends the two dialogs with different codes: 315 gives 99 in one and 2 in the
    // other, 8 gives -1 and 32. The last row equals the one for button 2, so closing the window
    // counts as that button.
    const Case cases[] = {{1, 1, 1}, {315, 99, 2}, {7, 7, 16}, {8, -1, 32}, {2, 2, 256}, {0, 2, 256}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.confirmAll, ResultOfButton<CConfirmAllDlg>(c.button)) << c.button;
        EXPECT_EQ(c.templateOverwrite, ResultOfButton<CTemplateOverwriteDlg>(c.button)) << c.button;
    }
}

TEST(ManyItemsQuestions, MessageIsShownWithoutCaretOrFocus) {
    CTemplateOverwriteDlg dialog;
    dialog.m_strMessage = "지문 데이터를 덮어쓰시겠습니까?";
    dialog.show();
    EXPECT_EQ(LoadString(64040), dialog.windowTitle());
    QPlainTextEdit* edit = dialog.MessageEdit();
    EXPECT_EQ(dialog.m_strMessage, edit->toPlainText());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(Qt::NoFocus, edit->focusPolicy());
    // Read-only alone would still let the mouse select text, so the interaction flags have to be
    // empty as well.
    EXPECT_EQ(Qt::NoTextInteraction, edit->textInteractionFlags());
    // The cursor is read from the viewport, the child widget of a text edit that lies under the
    // mouse.
    EXPECT_EQ(Qt::ArrowCursor, edit->viewport()->cursor().shape());
    // Paired by index with the ids below, so 315 must read "모두예" and 2 "취소"; the loop's bound of 5
    // has to follow both arrays.
    const QStringList texts = {"모두예", "예", "모두아니오", "아니오", "취소"};
    const int ids[] = {315, 1, 8, 7, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(texts[i], dialog.Button(ids[i])->text());
    }
}

TEST(RenameDlg, TrimsSpacesOnOkAndKeepsTheNameOnCancel) {
    // Only spaces go, at both ends: the third name loses its trailing space but keeps its leading
    // tab, which QString::trimmed() would strip. A name of spaces alone becomes empty and is still
    // accepted with result 1.
    const std::pair<QString, QString> cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"\t출입문 ", "\t출입문"}};
    for (const auto& [typed, expected] : cases) {
        CRenameDlg dialog;
        dialog.m_strName = "old";
        dialog.show();
        EXPECT_EQ("old", dialog.NameEdit()->text());
        dialog.NameEdit()->setText(typed);
        dialog.OkButton()->click();
        EXPECT_EQ(1, dialog.result());
        EXPECT_EQ(expected, dialog.m_strName);
    }
    CRenameDlg dialog;
    // The outer spaces show that cancelling neither takes the typed text nor trims the old name.
    dialog.m_strName = " keep ";
    dialog.show();
    dialog.NameEdit()->setText("changed");
    dialog.CancelButton()->click();
    EXPECT_EQ(2, dialog.result());
    EXPECT_EQ(" keep ", dialog.m_strName);
    EXPECT_EQ(255, dialog.NameEdit()->maxLength());
}

TEST(QuestionDlg, AnswersAndTheDontAskAgainFlag) {
    struct Case {
        bool yes; // else the close box
        bool check;
        int answer;
    };
    // The last case closes the box with the check ticked: the answer is 2, yet m_bDontAskAgain
    // still becomes 1, so the flag doesn't depend on the answer.
    const Case cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 2}};
    for (const Case& c : cases) {
        CQuestionDlg dialog;
        dialog.m_strMessage = "모델을 바꾸시겠습니까?";
        dialog.m_strCheckText = "다음부터 묻지 않기";
        dialog.show();
        // No caption was set here, so the title falls back to the product's; the dialog after the
        // loop sets its own.
        EXPECT_EQ(ProductCaption(), dialog.windowTitle());
        EXPECT_EQ(dialog.m_strMessage, dialog.MessageControl()->text());
        EXPECT_EQ(dialog.m_strCheckText, dialog.CheckControl()->text());
        EXPECT_FALSE(dialog.CheckControl()->isChecked());
        dialog.CheckControl()->setChecked(c.check);
        if (c.yes) {
            dialog.YesButton()->click();
        } else {
            dialog.close();
        }
        EXPECT_EQ(c.answer, dialog.result());
        EXPECT_EQ(c.check ? 1 : 0, dialog.m_bDontAskAgain);
    }
    CQuestionDlg captioned;
    captioned.m_strCaption = "사용자 관리";
    captioned.show();
    EXPECT_EQ("사용자 관리", captioned.windowTitle());
    captioned.NoButton()->click();
    EXPECT_EQ(2, captioned.result());
}

TEST(PopupListDlg, CoversTheCallersRectangle) {
    CPopupListDlg dialog;
    dialog.m_nLeft = 120;
    dialog.m_nTop = 200;
    dialog.m_nRight = 320;
    dialog.m_nBottom = 330;
    dialog.List()->addItems({"1월 1일", "3월 1일"});
    dialog.show();
    // Right and bottom are exclusive edges: the width is 320 - 120 = 200 and the height 330 - 200
    // = 130.
    EXPECT_EQ(QRect(120, 200, 200, 130), dialog.geometry());
    EXPECT_EQ(dialog.rect(), dialog.List()->geometry());
    dialog.List()->setCurrentRow(1);
    // Emitting the signal directly stands in for a double click or Enter on the row; the chosen
    // row must stay readable after the dialog has ended.
    emit dialog.List()->activated(dialog.List()->currentIndex());
    EXPECT_EQ(1, dialog.result());
    EXPECT_EQ(1, dialog.List()->currentRow());
}

} // namespace
