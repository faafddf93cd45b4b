// Tab 4 "그림/소리": pictures, sounds, the language file and the display settings of a terminal.
#pragma once

#include "devconfig/MediaForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;
class QStringListModel;
class QTableView;

class CTalonisResourceView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisResourceView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CMediaForm& Logic() { return m_logic; }
    // Finds a display combo, the picture kind (1022) or the language kind (1023) by control id;
    // null for any other id.
    QComboBox* Combo(int id) const;
    QTableView* SoundList() const { return m_sounds; }
    QListView* PictureList() const { return m_pictures; }

  private:
    // Redraws everything from m_logic, so a change in a widget that m_logic has not yet taken over
    // is lost.
    void ToControls();
    void FromControls();
    // Enough after a change to pictures alone; it leaves the sounds and the display values
    // untouched.
    void RebuildPictures();
    void UpdateSoundButtons();
    void OnChoosePictures();
    void OnChooseSound();
    // The current row of the sound table, or -1 if there is none.
    int SelectedSoundRow() const;
    int PictureKind() const;

    CMediaForm m_logic;
    QCheckBox* m_sendPictures = nullptr; // 1021
    QComboBox* m_kind = nullptr;         // 1022
    QListView* m_pictures = nullptr;     // 1027
    QStringListModel* m_pictureModel = nullptr;
    QPushButton* m_choosePicture = nullptr; // 1014
    QPushButton* m_deletePicture = nullptr; // 1233
    QPushButton* m_up = nullptr;            // 1019
    QPushButton* m_down = nullptr;          // 1040
    QLabel* m_preview = nullptr;            // 1456
    QCheckBox* m_sendSounds = nullptr;      // 1032
    QTableView* m_sounds = nullptr;         // 1474
    QStandardItemModel* m_soundModel = nullptr;
    QPushButton* m_chooseSound = nullptr; // 1015
    QPushButton* m_deleteSound = nullptr; // 1041
    QPushButton* m_play = nullptr;        // 1018
    // Holds the display fields only; the combos 1022 and 1023 have members of their own.
    std::map<int, QComboBox*> m_combos;   // by control id
    QComboBox* m_languageKind = nullptr;  // 1023
    QLineEdit* m_languageName = nullptr;  // 1012
    QPushButton* m_browse = nullptr;      // 1053
    // What onEnable last reported. The redraw methods read it so that they do not switch on
    // controls of a disabled page.
    bool m_enabled = false;
    // True while the code itself fills the controls; the handler for the current picture then
    // ignores the change.
    bool m_showing = false;
};

// Plays a sound file on this PC and waits for its end: the platform's wave player unless a test
// installs a stand-in.
std::function<void(const QString& path)>& MediaSoundPlayer();

void InstallTalonisResourceView();
