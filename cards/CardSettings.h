// The card settings every card operation depends on: the card Wiegand format that encodes user IDs
// on reader-format cards, the reader-format layout (7-byte form and a spare byte) and the
// terminal-format configuration (128 bytes), with the profile values that keep them.
#pragma once

#include "cards/format/MifareConfig.h"
#include "cards/format/SmartCardLayout.h"
#include "core/wiegand/WiegandFormatData.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

constexpr int kMifareConfigSize = 128;
using MifareConfigBytes = std::array<uint8_t, kMifareConfigSize>;

// Byte offsets of the configuration words the card code uses.
constexpr int kConfigOptionWord1 = 4;
constexpr int kConfigOptionWord2 = 8;
constexpr int kConfigUseSecondary = 16;
constexpr int kConfigHeaderBlock = 40;
constexpr int kConfigTemplateCount = 44;
constexpr int kConfigTemplateSize = 48;
constexpr int kConfigStartBlock1 = 52; // then 56, 60, 64

uint32_t ConfigWord(const uint8_t* config, int offset);
void SetConfigWord(uint8_t* config, int offset, uint32_t value);

// The layout words of a terminal-format configuration.
struct TerminalLayout {
    uint32_t headerBlock = 0;
    uint32_t templateCount = 0;
    uint32_t templateSize = 0;
    std::array<uint32_t, 4> startBlocks{};

    bool operator==(const TerminalLayout&) const = default;
};
TerminalLayout TerminalLayoutOf(const uint8_t* config);
void PutTerminalLayout(uint8_t* config, const TerminalLayout& layout);
// Whether a card of 256 blocks can hold the layout: a size of at most 382 bytes, at most four
// templates, the header's three blocks and every template's blocks (trailers skipped) below block
// 256.
bool TerminalLayoutFits(const TerminalLayout& layout);

// The reader-format layout: the 7-byte form and the spare byte.
using ReaderLayoutBytes = std::array<uint8_t, 8>;
// Template size 350, header block 4, template 1 at block 5 for 22 blocks, template 2 at 34 for 22.
ReaderLayoutBytes DefaultReaderLayout();
int ReaderLayoutTemplateSize(const ReaderLayoutBytes& layout);

class CDeskReaders;

// The card view's settings. The desktop reader objects built from them are the program's one set
// (DeskReaders()), which the card information dialog and the user sheet use too.
class CCardSettings {
  public:
    // The construction configuration: all zero but header block 4, four templates of 382 bytes at
    // blocks 8, 44, 80 and 126; the default reader layout; no Wiegand format yet. readers: the
    // desktop reader objects to build (null: the program's).
    explicit CCardSettings(CDeskReaders* readers = nullptr);
    ~CCardSettings();
    CCardSettings(const CCardSettings&) = delete;
    CCardSettings& operator=(const CCardSettings&) = delete;

    // Profile values. Absent values keep the defaults.
    void LoadWiegand();        // "CardWiegand": kind word, then the compact byte form
    void LoadTerminalLayout(); // "TQCardLayout": 128 bytes
    void LoadReaderLayout();   // "CardLayout": 8 bytes
    void SaveWiegand() const;
    void SaveTerminalLayout() const;
    void SaveReaderLayout() const;

    // The standard 26-bit format when none exists yet.
    void EnsureWiegand();
    // The reader-format layout built from the layout bytes (option bits 0) and the desktop reader
    // object on it and the Wiegand format, made again; the old object closes the reader port first.
    void RebuildDeskSmartCard();
    bool HasDeskSmartCard() const { return m_bBuilt; }
    // Opens the one terminal-format desktop reader with the configuration (result ignored).
    void OpenDeskMifareCard() const;
    MifareConfig Config() const { return MifareConfig(m_config.data()); }
    // Drops the desktop reader object (the port closes) built on this format.
    void ReleaseDeskSmartCard();
    CDeskReaders& Readers() const { return *m_readers; }

    std::unique_ptr<CWiegandFormatData> m_wiegand;
    bool m_bDeskReady = false;
    ReaderLayoutBytes m_layoutBytes = DefaultReaderLayout();
    MifareConfigBytes m_config{};

  private:
    CDeskReaders* m_readers;
    bool m_bBuilt = false;
};

// Reads a profile value of binary bytes; empty when absent.
QByteArray ReadCardProfileValue(const char* name);
void WriteCardProfileValue(const char* name, const QByteArray& value);
