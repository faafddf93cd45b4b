// View 3 of the main window: the issued smart cards in a virtual grid, and the card-pane commands
// (issue card, card layout, card Wiegand format, delete cards).
#pragma once

#include "cards/SmartCardViewLogic.h"
#include "frame/MessageRecord.h"
#include "frame/ui/FrameView.h"

#include <memory>

class CReportGrid;

class CSmartCardView : public CFrameView, public ICardGridHost, public IReportRowProvider {
    Q_OBJECT
  public:
    explicit CSmartCardView(QWidget* parent = nullptr);
    ~CSmartCardView() override;

    CSmartCardViewLogic& Logic() { return *m_logic; }
    CReportGrid* Grid() const { return m_grid; }

    // The view's operations under their usual names.
    int LoadCards(bool emptyFirst) { return m_logic->LoadCards(emptyFirst); }
    bool SaveCard(CCardData* card, bool isNew) { return m_logic->SaveCard(card, isNew); }
    CCardData* FindCard(uint32_t cardNo) { return m_logic->FindCard(cardNo); }
    int DeleteCard(uint32_t cardNo) { return m_logic->DeleteCard(cardNo); }
    void DeleteSelectedCards() { m_logic->DeleteSelectedCards(); }
    void ShowCardCount() { m_logic->ShowCardCount(); }
    void OnCardLayout() { m_logic->OnCardLayout(); }
    void OnCardWiegand() { m_logic->OnCardWiegand(); }
    void OnIssueCard() { m_logic->OnIssueCard(); }

    // IFrameViewOps
    void LoadCardList(int emptyFirst) override { m_logic->LoadCards(emptyFirst != 0); }
    void ShowCount() override { m_logic->ShowCardCount(); }
    bool OnViewCommand(int commandId) override { return m_logic->OnCommand(commandId); }

    // ICardGridHost
    void RowsChanged() override;
    int TopRow() const override;
    void SetTopRow(int row) override;
    std::vector<int> SelectedRows() const override;
    bool IsCardViewCurrent() const override;
    void SetStatusText(const QString& text) override;

    // IReportRowProvider
    int GetRowCount() const override { return m_logic->RowCount(); }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CReportGrid* m_grid;
    std::unique_ptr<CSmartCardViewLogic> m_logic;
};

// The card view of the main window, or null while none exists.
CSmartCardView* SmartCardView();

// Puts the card view in as view 3 with its dialogs.
void InstallSmartCardView();
