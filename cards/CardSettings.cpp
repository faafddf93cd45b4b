/*
 * Keeps the card settings in memory, moves them to and from the profile, and builds the desktop
 * reader object from them. Each load works on a local copy and takes it over only after its
 * checks, so an unusable stored layout leaves usable values behind. The reader object is built on
 * the Wiegand format owned here, so that format is replaced in place and must outlive the reader
 * object. Loading does not rebuild the reader; RebuildDeskSmartCard does.
 */
#include "cards/CardSettings.h"

#include "cards/deskreader/DeskReaders.h"
#include "platform/SettingsFile.h"

#include <QByteArray>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

// A template of 382 bytes needs 24 blocks of 16 bytes. From block 8, with every fourth block a
// trailer, the first one ends at block 38, before the next start at 44.
constexpr TerminalLayout kConstructionLayout{4, 4, 382, {8, 44, 80, 126}};
// A stored layout whose template size is 0.
constexpr TerminalLayout kZeroSizeLayout{4, 2, 336, {8, 35, 0, 0}};

QString CardProfileKey(const char* name) {
    return QStringLiteral("Portavia/") + QLatin1String(name);
}

} // namespace

// Least significant byte first, whatever the host's byte order or the alignment of the buffer: 7E
// 01 00 00 reads as 382. The caller must provide four bytes from the offset on.
uint32_t ConfigWord(const uint8_t* config, int offset) {
    return uint32_t(config[offset]) | uint32_t(config[offset + 1]) << 8 | uint32_t(config[offset + 2]) << 16 |
           uint32_t(config[offset + 3]) << 24;
}

void SetConfigWord(uint8_t* config, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        config[offset + i] = uint8_t(value >> (8 * i));
    }
}

TerminalLayout TerminalLayoutOf(const uint8_t* config) {
    TerminalLayout layout;
    layout.headerBlock = ConfigWord(config, kConfigHeaderBlock);
    layout.templateCount = ConfigWord(config, kConfigTemplateCount);
    layout.templateSize = ConfigWord(config, kConfigTemplateSize);
    for (int i = 0; i < 4; ++i) {
        layout.startBlocks[size_t(i)] = ConfigWord(config, kConfigStartBlock1 + 4 * i);
    }
    return layout;
}

// Writes just the seven layout words; every other byte of the configuration stays as it was.
void PutTerminalLayout(uint8_t* config, const TerminalLayout& layout) {
    SetConfigWord(config, kConfigHeaderBlock, layout.headerBlock);
    SetConfigWord(config, kConfigTemplateCount, layout.templateCount);
    SetConfigWord(config, kConfigTemplateSize, layout.templateSize);
    for (int i = 0; i < 4; ++i) {
        SetConfigWord(config, kConfigStartBlock1 + 4 * i, layout.startBlocks[size_t(i)]);
    }
}

// The layout is tried in a scratch configuration, so the check touches no live settings.
bool TerminalLayoutFits(const TerminalLayout& layout) {
    MifareConfig config;
    PutTerminalLayout(config.data(), layout);
    return config.FitsCard();
}

ReaderLayoutBytes DefaultReaderLayout() {
    // The first two bytes hold the size, low byte first: 350 is 94 + 1 * 256.
    return {350 & 0xFF, 350 >> 8, 4, 5, 22, 34, 22, 0};
}

int ReaderLayoutTemplateSize(const ReaderLayoutBytes& layout) {
    return layout[0] | layout[1] << 8;
}

QByteArray ReadCardProfileValue(const char* name) {
    return OpenSettingsFile()->value(CardProfileKey(name)).toByteArray();
}

void WriteCardProfileValue(const char* name, const QByteArray& value) {
    OpenSettingsFile()->setValue(CardProfileKey(name), value);
}

CCardSettings::CCardSettings(CDeskReaders* readers) : m_readers(readers != nullptr ? readers : &DeskReaders()) {
    PutTerminalLayout(m_config.data(), kConstructionLayout);
}

// A value shorter than the four-byte kind word gives the standard 26-bit format, as an absent one
// does.
void CCardSettings::LoadWiegand() {
    const QByteArray stored = ReadCardProfileValue("CardWiegand");
    CWiegandFormatData read(CWiegandFormatData::kStandard26);
    if (stored.size() >= 4) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(stored.constData());
        const int kind = int(ConfigWord(bytes, 0));
        if (kind != CWiegandFormatData::kStandard26) {
            // Bytes that build no sound format leave an invalid format: the desktop reader is then
            // not ready.
            read = CWiegandFormatData(kind, bytes + 4, size_t(stored.size() - 4));
        }
    }
    // In place when a format exists: the desktop reader object keeps using it.
    if (m_wiegand) {
        *m_wiegand = read;
    } else {
        m_wiegand = std::make_unique<CWiegandFormatData>(read);
    }
}

// Runs before the members are destroyed, so the reader object is released while the format it was
// built on still exists.
CCardSettings::~CCardSettings() {
    ReleaseDeskSmartCard();
}

void CCardSettings::ReleaseDeskSmartCard() {
    // Without a build by this object there is nothing to release, so repeated calls are harmless
    // and a reader object built elsewhere is not asked to go.
    if (m_bBuilt) {
        m_readers->ReleaseSmartCard(m_wiegand.get());
    }
    m_bBuilt = false;
    m_bDeskReady = false;
}

// The format must exist before its pointer is handed over, and the old reader object must go
// before the new one is built. m_bDeskReady records the state at this moment; it is not refreshed
// later.
void CCardSettings::RebuildDeskSmartCard() {
    EnsureWiegand();
    ReleaseDeskSmartCard();
    m_readers->BuildSmartCard(m_wiegand.get(), m_layoutBytes.data());
    m_bBuilt = true;
    m_bDeskReady = m_readers->SmartCardReady();
}

void CCardSettings::OpenDeskMifareCard() const {
    m_readers->OpenMifareCard(m_config.data());
}

void CCardSettings::EnsureWiegand() {
    if (!m_wiegand) {
        m_wiegand = std::make_unique<CWiegandFormatData>(CWiegandFormatData::kStandard26);
    }
}

// With no format yet, the stored value is left alone. The standard format is stored as its kind
// word alone, four bytes in all.
void CCardSettings::SaveWiegand() const {
    if (!m_wiegand) {
        return;
    }
    int kind = 0;
    CWiegandFormatData::ByteForm form{};
    const size_t size = m_wiegand->Encode(kind, form);
    uint8_t head[4];
    SetConfigWord(head, 0, uint32_t(kind));
    QByteArray value(reinterpret_cast<const char*>(head), 4);
    // A size of -1 means there is no byte form to append; the kind is then stored by itself.
    if (kind != CWiegandFormatData::kStandard26 && size != size_t(-1)) {
        value.append(reinterpret_cast<const char*>(form.data()), qsizetype(size));
    }
    WriteCardProfileValue("CardWiegand", value);
}

void CCardSettings::LoadTerminalLayout() {
    const QByteArray stored = ReadCardProfileValue("TQCardLayout");
    if (stored.isEmpty()) {
        return;
    }
    // A longer value: its first 128 bytes.
    MifareConfigBytes read = m_config;
    // A shorter value replaces only the leading bytes, and the rest keep their current settings. A
    // 44-byte value, for instance, changes the header block at offset 40 but not the template
    // count at 44.
    std::memcpy(read.data(), stored.constData(), std::min<size_t>(size_t(stored.size()), read.size()));
    TerminalLayout layout = TerminalLayoutOf(read.data());
    // The substitution comes before the fit test, so the replacement layout has to pass it as
    // well.
    if (layout.templateSize == 0) {
        layout = kZeroSizeLayout;
        PutTerminalLayout(read.data(), layout);
    }
    // A layout no card can hold counts as absent.
    if (!TerminalLayoutFits(layout)) {
        return;
    }
    m_config = read;
}

// Only the layout words are carried over; all other bytes of the stored 128 are zero.
void CCardSettings::SaveTerminalLayout() const {
    MifareConfigBytes value{};
    PutTerminalLayout(value.data(), TerminalLayoutOf(m_config.data()));
    WriteCardProfileValue("TQCardLayout",
                          QByteArray(reinterpret_cast<const char*>(value.data()), qsizetype(value.size())));
}

// Starts again from the default, not from the current layout. A short value overlays the first
// bytes, and a resulting template size of 0 rejects the whole value, not just the size.
void CCardSettings::LoadReaderLayout() {
    m_layoutBytes = DefaultReaderLayout();
    const QByteArray stored = ReadCardProfileValue("CardLayout");
    ReaderLayoutBytes read = m_layoutBytes;
    std::memcpy(read.data(), stored.constData(), std::min<size_t>(size_t(stored.size()), read.size()));
    if (ReaderLayoutTemplateSize(read) != 0) {
        m_layoutBytes = read;
    }
}

void CCardSettings::SaveReaderLayout() const {
    WriteCardProfileValue("CardLayout", QByteArray(reinterpret_cast<const char*>(m_layoutBytes.data()),
                                                   qsizetype(m_layoutBytes.size())));
}
