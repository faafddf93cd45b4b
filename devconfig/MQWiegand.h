// The reader's Wiegand tab: the reader's Wiegand format (kind, bits, fields with their fixed values,
// parity bits), its Wiegand input and output (Wiegand or ABA Track II), the pulse timing and the
// fail-ID options, shown read-only; the format changes only in the Wiegand wizard (CWiegandProperty)
// or from a Wiegand file (*.qwc).
#pragma once

#include "devconfig/MQTabRules.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What the tab's read-only controls show.
struct MQWiegandControls {
    QString formatName;    // 1401
    QString bitMap;        // 166, rows separated by "\r\n"
    int totalBits = 0;     // 154
    int idBits = 0;        // 156
    QString failId;        // 148
    QString facilityCode;  // 149
    QString invertParity;  // 168
    QStringList fields;    // 242: "Field %d" of a custom format's fields (empty: disabled)
    int fieldIndex = -1;   // 242's choice
    QString fieldValue;    // 243
    int pulseWidth = 0;    // 150
    int pulseInterval = 0; // 151
    QString aba;           // 163
};

class CMQWiegandTab : public CMQTab {
  public:
    CMQWiegandTab();

    // The record the tab shows and the wizard edits in place.
    ReaderWiegandSettings& Record() { return m_record; }
    MQWiegandControls Controls() const;
    // 242's choice changed.
    void OnFieldSelect(int index);

    // 343: the wizard on the record; Finish keeps it (in the cache), anything else restores it
    // from the cache.
    int OnChangeFormat();
    // 380 / 381: the file chooser, then the file written or read (messages and status as the tab
    // shows them). The record's cache element takes a loaded file; the loaded flag stays.
    int OnSaveFile();
    int OnLoadFile();
    int SaveFile(const QString& path);
    int LoadFile(const QString& path);
    // Whether the reader's format was read whole (every part, in this visit or kept in its cache):
    // the wizard and the two file buttons work only then (otherwise a fresh read would drop the
    // user's format, or the file would hold a format never read). Refused uses say 4511.
    bool FormatRead();

    // The parts of the read: the Wiegand input and output, the format, the fixed values, the
    // options' input and output word, the fail-ID options.
    enum Part { kPartIo, kPartFormat, kPartFixedValues, kPartOptions, kPartFailId };

    // Runs the Wiegand wizard on the record: 12325 on Finish.
    std::function<int(ReaderWiegandSettings* record)> runWizard;

  protected:
    int ReadArea(bool& loaded) override;
    int WriteArea() override;
    // The target's format, input and output and options.
    int ReadTarget() override;
    void FromCache(const CMQReaderConfig& element) override;
    void ToCache(CMQReaderConfig& element) const override;
    void SetDefaults() override;

    std::vector<int> Parts(const CMQReaderConfig& element) const override;
    void BlankPart(int part) override;

  private:
    // The reads of the parts; each returns 0 or its failure.
    int ReadWiegandIO();
    int ReadFormat();
    int ReadFixedValues();
    int ReadOptions();
    // The fixed values of the record's format from the reader into the record: 0 or the failure.
    static int MQReadFixedValues(ReaderWiegandSettings& into);
    // Reads what the reader holds of every part and puts it into the record where the record's part
    // equals the one shown (not edited): 0 or the first failure.
    static int LayEditsOverHeld(ReaderWiegandSettings& record, const ReaderWiegandSettings& shown);

    ReaderWiegandSettings m_record{};
    int m_fieldIndex = 0;
};
