// The pictures-and-sounds page of a terminal: the display block (type 32), the logo and notice
// pictures and a slide show of up to 16, each prepared as a 320 x 240 PNG, the sounds of 15
// situations and a language file; only the display block is read from the terminal.
#pragma once

#include "devconfig/ConfigForm.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

constexpr int kMediaSlideMax = 16;
constexpr int kMediaSoundRows = 15;
constexpr qint64 kMediaFileLimit = 524288;
constexpr int kMediaNoLanguageFile = 99;

// Prepares a picture for a terminal: 320 x 240, 24-bit, white under the whole source stretched
// over it (a source that cannot be decoded gives a white picture), saved as PNG. True when saved.
bool MakeDevicePicture(const QString& source, const QString& target);

struct MediaValue {
    int textId;
    int value;
};
// The display block's words the page edits, with their lists (item data = value stored).
struct MediaField {
    int offset;
    int controlId;
    std::vector<MediaValue> values;
    int defaultValue; // -1: "default" leaves the word
};
const std::vector<MediaField>& MediaFields();
// The sound index of each row of the sound list and the text id of its situation.
const std::array<std::pair<int, int>, kMediaSoundRows>& MediaSoundRows();

struct MediaFile {
    QString name; // file name and extension
    QString path;
    bool IsSet() const { return !path.isEmpty(); }
};

enum MediaPictureKind { kMediaLogo = 0, kMediaNotice = 1, kMediaSlides = 2 };

class CMediaForm : public IConfigFormHost {
  public:
    CMediaForm();
    ~CMediaForm() override;
    CConfigForm& Form() { return m_form; }
    uint8_t* Display() { return m_form.Working(0); }

    // A display word from its combo (stored in the working block and the element's).
    void SetDisplayValue(int offset, int value);
    int DisplayValue(int offset) const;

    // Pictures: the chosen files prepared into the program's temporary folder. A slide-show choice
    // replaces the slides. Stops at the first file too large or unreadable (status shown); more than
    // 16 slides are left out with status 2216. Returns the pictures accepted.
    int ChoosePictures(int kind, const QStringList& files);
    void DeletePicture(int kind);
    void MoveSlide(int delta);
    const MediaFile& Logo() const { return m_logo; }
    const MediaFile& Notice() const { return m_notice; }
    const std::vector<MediaFile>& Slides() const { return m_slides; }
    int SelectedSlide() const { return m_selectedSlide; }
    void SelectSlide(int position) { m_selectedSlide = position; }

    // Sounds by row: a file over 512 KB or unreadable is refused (status shown).
    bool ChooseSound(int row, const QString& path);
    void ClearSound(int row);
    const std::array<MediaFile, kMediaSoundRows>& Sounds() const { return m_sounds; }

    // The language file to send: kind 99 sends none.
    bool ChooseLanguageFile(const QString& path);
    void SetLanguageKind(int kind) { m_languageKind = kind; }
    int LanguageKind() const { return m_languageKind; }
    const MediaFile& LanguageFile() const { return m_language; }

    bool sendPictures = false;
    bool sendSounds = false;

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;

  private:
    QString PreparedPath(const QString& source);
    static bool CheckSize(const QString& path);

    CConfigForm m_form;
    MediaFile m_logo, m_notice, m_language;
    std::vector<MediaFile> m_slides;
    int m_selectedSlide = 0;
    std::array<MediaFile, kMediaSoundRows> m_sounds{};
    int m_languageKind = kMediaNoLanguageFile;
    bool m_askRestart = false;
    int m_heldLanguage = -1; // the display language the terminal written held before the write
    QString m_resetFailure;  // the failed restart's text, shown after the stage
};
