// What the smart-card view decides: loading, saving and deleting the issued cards (tb_smartcardlist
// and g_CardList), the card count in the status bar, and the card settings with their profile
// values. The view widget shows the grid and forwards; tests drive this class without a display.
#pragma once

#include "cards/CardSettings.h"
#include "cards/IssuedCards.h"
#include "devconfig/WiegandLayout.h"

#include <QString>

#include <functional>
#include <vector>

// The grid and the main window as the card list sees them.
class ICardGridHost {
  public:
    virtual ~ICardGridHost() = default;
    // The number of rows changed (or rows moved): the grid takes the list's count and redraws.
    virtual void RowsChanged() {}
    virtual int TopRow() const { return 0; }
    virtual void SetTopRow(int) {}
    virtual std::vector<int> SelectedRows() const { return {}; }
    // Whether the card view is the main window's current right-hand view.
    virtual bool IsCardViewCurrent() const { return false; }
    virtual void SetStatusText(const QString&) {}
};

// The dialogs the card-pane commands run; the user interface installs them, tests script them.
struct CardViewDialogs {
    // The format chooser (425): the choice (0 reader format, 1 terminal format) preset from
    // MifareType; false on Cancel.
    std::function<bool(int& choice)> chooseFormat;
    // The reader layout dialog (214) on the 8 layout bytes: true on OK with the bytes changed.
    std::function<bool(ReaderLayoutBytes& layout)> readerLayout;
    // The terminal layout dialog (426) on a copy of the configuration: true on OK with its layout.
    std::function<bool(const MifareConfigBytes& config, TerminalLayout& layout)> terminalLayout;
    // The card Wiegand sheet on the edit record: true when it ends with Finish.
    std::function<bool(WiegandSettings& record)> wiegandSheet;
    // The card information dialog.
    std::function<void()> issueCard;
};

class CSmartCardViewLogic : public ICardList {
  public:
    // readers: the desktop reader objects the settings build (null: the program's).
    explicit CSmartCardViewLogic(ICardGridHost* host = nullptr, CDeskReaders* readers = nullptr)
        : m_host(host), m_settings(readers) {}
    ~CSmartCardViewLogic() override = default;

    void SetHost(ICardGridHost* host) { m_host = host; }

    // Reads every row of tb_smartcardlist into g_CardList (emptied first when asked). A failed query
    // shows the database's failure and leaves the list as it was. 1 loaded, 0 failed.
    int LoadCards(bool emptyFirst);
    // ICardList. SaveCard takes over a new record whatever the outcome; after a save the record in
    // the list holds what the table holds.
    CCardData* FindCard(uint32_t cardNo) override;
    bool SaveCard(CCardData* card, bool isNew) override;
    int DeleteCard(uint32_t cardNo) override;
    // The selected rows, from the last to the first, each leaving the list only after its row was
    // deleted from the table.
    void DeleteSelectedCards();
    void ShowCardCount();

    // The grid's cell texts: columns 351 card number, 352 user ID, 353 name, 355 issuing date.
    int RowCount() const { return int(g_CardList.size()); }
    static QString CellText(int row, int column);

    CCardSettings& Settings() { return m_settings; }
    CardViewDialogs& Dialogs() { return m_dialogs; }

    // Window creation: the Wiegand format, the terminal layout and the reader layout from the profile.
    void LoadSettings();
    // First update: the standard Wiegand format when none was read.
    void FirstUpdate();
    // Destruction: the four profile values written (the caller writes the grid's columns), the list emptied.
    void SaveSettings();

    // The card-pane commands.
    void OnCardLayout();
    void OnCardWiegand();
    void OnIssueCard();
    // A pane task or forwarded command: 219 issue card, 178 layout, 220 Wiegand, 183 delete.
    bool OnCommand(int commandId);

  private:
    ICardGridHost* m_host;
    CardViewDialogs m_dialogs;
    CCardSettings m_settings;
};
