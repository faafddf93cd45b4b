/*
 * Puts the desktop card readers behind the interfaces the card code works with, and converts keys,
 * headers and card data between the two sides. CCardServices owns one adapter for each kind of
 * card; they and it refer to the same CDeskReaders, which must outlive them. The adapters are
 * handed out as plain pointers that are null when the hardware side is not there, so callers test
 * them before each use. The site key question and the deletion of an issued card go through
 * CardInfoDialogHooks instead.
 */
#include "CardServices.h"

#include "CardInfoLogic.h"
#include "DeskReaders.h"
#include "DualComm.h"
#include "core/app/PortaviaApp.h"
#include "users/Enrol.h" // ConvertTemplateForCard

#include <algorithm>

#include <cstring>

SiteKey SiteKeyFromCard(CardSiteKey key) {
    // The high part is widened before the shift, because shifting a narrower integer by 32 bits is
    // undefined.
    return SiteKeyFromValue(static_cast<std::uint64_t>(key.high) << 32 | key.low);
}

CardSiteKey CardKeyFromSite(const SiteKey& key) {
    const std::uint64_t value = SiteKeyValue(key);
    // The lower 32 bits and the 16 above them: 0x123456789ABC splits into low 0x56789ABC and high
    // 0x1234. SiteKeyFromCard joins them again.
    return CardSiteKey{static_cast<uint32_t>(value & 0xFFFFFFFFu), static_cast<uint16_t>(value >> 32)};
}

namespace {

// Either desktop card class's SetSiteKeys on the interface's keys, which are wiped after use.
template <typename DeskCard>
int SetDeskSiteKeys(DeskCard& card, CardSiteKey primary, CardSiteKey secondary) {
    SiteKey p = SiteKeyFromCard(primary);
    SiteKey s = SiteKeyFromCard(secondary);
    // The result is held back so that both local keys are wiped after a failure as well.
    const int rc = card.SetSiteKeys(&p, &s);
    WipeSiteKey(p);
    WipeSiteKey(s);
    return rc;
}

} // namespace

class CCardServices::SmartCardAdapter : public IDeskSmartCard {
  public:
    explicit SmartCardAdapter(CDeskReaders& readers) : m_readers(readers) {}
    int SetSiteKeys(CardSiteKey primary, CardSiteKey secondary) override {
        return SetDeskSiteKeys(m_readers.SmartCard(), primary, secondary);
    }
    int CheckCard(DeskSmartCardInfo& info) override {
        CDeskSmartCard& desk = m_readers.SmartCard();
        const int rc = desk.CheckCard();
        // These values are what the card object remembers from the check above, so the order
        // matters. They are copied whatever rc is, and the caller has to look at rc before using
        // them.
        info.cardNo = desk.LastSerialNo();
        info.version = desk.LastHeaderVersion();
        info.level = desk.LastHeaderByte3();
        return rc;
    }
    int ReadCard(DeskSmartCardData& d) override {
        std::uint8_t groups[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const int rc = m_readers.SmartCard().ReadCard(d.templateCount, d.template1.data(), d.template2.data(), d.userID,
                                                      d.duress1, d.duress2, d.groupCount, groups, d.level, d.word1,
                                                      d.word2);
        // The groups are read into a local array and handed on only when the result is 1, so after
        // another result d.groups keeps its contents. The other fields are passed to the read
        // directly.
        if (rc == 1) {
            std::copy(groups, groups + 4, d.groups.begin());
        }
        return rc;
    }
    int WriteCard(const DeskSmartCardData& d) override {
        return m_readers.SmartCard().WriteCard(d.templateCount, d.template1.data(), d.template2.data(), d.userID,
                                               d.duress1, d.duress2, d.groupCount, d.groups.data(), d.level,
                                               d.entranceLimit);
    }
    // Passes word1 and word2, the words ReadCard fills in, where WriteCard passes the user ID.
    int WriteCardRaw(const DeskSmartCardData& d) override {
        return m_readers.SmartCard().WriteCardRaw(d.templateCount, d.template1.data(), d.template2.data(), d.word1,
                                                  d.word2, d.duress1, d.duress2, d.groupCount, d.groups.data(), d.level,
                                                  d.entranceLimit);
    }
    int Format() override { return m_readers.SmartCard().Format(); }
    uint32_t CardNo() const override { return m_readers.SmartCard().LastSerialNo(); }

  private:
    CDeskReaders& m_readers;
};

class CCardServices::MifareCardAdapter : public IDeskMifareCard {
  public:
    explicit MifareCardAdapter(CDeskReaders& readers) : m_readers(readers) {}
    int SetSiteKeys(CardSiteKey primary, CardSiteKey secondary) override {
        return SetDeskSiteKeys(m_readers.MifareCard(), primary, secondary);
    }
    int ReadHeader(MifareHeaderBytes& header) override {
        TQMifareCardHeader record;
        // The caller's bytes go in first, so parts of the record the read does not set come back
        // unchanged. Copying, instead of casting the byte buffer to the record type, avoids
        // alignment and aliasing trouble.
        std::memcpy(static_cast<void*>(&record), header.data(), sizeof record);
        const int rc = m_readers.MifareCard().ReadHeader(record);
        std::memcpy(header.data(), &record, sizeof record);
        return rc;
    }
    int ReadTemplate(int index, CardTemplateBuffer& buffer) override {
        return m_readers.MifareCard().ReadTemplate(index, buffer.data());
    }
    int WriteHeader(const MifareHeaderBytes& header) override {
        TQMifareCardHeader record;
        std::memcpy(static_cast<void*>(&record), header.data(), sizeof record);
        return m_readers.MifareCard().WriteHeader(record);
    }
    int WriteTemplate(int index, const CardTemplateBuffer& buffer) override {
        CardTemplateBuffer copy = buffer; // the CRC goes into the copy
        return m_readers.MifareCard().WriteTemplate(index, copy.data());
    }
    int Format() override { return m_readers.MifareCard().Format(); }

  private:
    CDeskReaders& m_readers;
};

// The header adapters copy sizeof record bytes to or from the byte buffer; a record larger than it
// would run past its end.
static_assert(sizeof(TQMifareCardHeader) == kMifareCardHeaderSize);
// Template buffers are passed as bare pointers without a length, so both sides have to agree on
// the size.
static_assert(kCardTemplateBufferSize == CDeskSmartCard::kTemplateBufferSize);

CCardServices::CCardServices(CDeskReaders& readers)
    : m_readers(readers), m_smart(std::make_unique<SmartCardAdapter>(readers)),
      m_mifare(std::make_unique<MifareCardAdapter>(readers)) {}

// Defined after the adapter classes, because a unique_ptr to a class can be destroyed only where
// that class is complete.
CCardServices::~CCardServices() = default;

int CCardServices::ReaderCardTemplateSize() const { return m_readers.Layout().m_nTemplateSize; }

int CCardServices::MifareCardTemplateSize() const {
    return static_cast<int>(m_readers.MifareCard().Config().TemplateSize());
}

CWiegandFormatData& CCardServices::CardWiegandFormat() { return m_readers.Wiegand(); }

bool CCardServices::DeskReaderAttached() const {
    if (!HasDualCommBackend()) {
        return false;
    }
    // With a back end present, a MifareType of 1 is enough; otherwise the smart card reader has to
    // be ready.
    return theApp.MifareType == 1 || m_readers.SmartCardReady();
}

IDeskSmartCard* CCardServices::DeskSmartCard() { return m_readers.SmartCardReady() ? m_smart.get() : nullptr; }

// Needs only the back end, so this can be non-null while DeskReaderAttached is false.
IDeskMifareCard* CCardServices::DeskMifareCard() { return HasDualCommBackend() ? m_mifare.get() : nullptr; }

bool CCardServices::AskSiteKey(DeskCardFormat, CardSiteKeyAnswer& answer) {
    const auto& ask = CardInfoDialogHooks().askSiteKey;
    CardInfoSiteKeyAnswer typed;
    // A missing hook counts like a cancelled question: false, with the answer left untouched.
    if (!ask || !ask(typed)) {
        return false;
    }
    answer.current = CardKeyFromSite(SiteKeyFromValue(typed.current));
    answer.newKey = CardKeyFromSite(SiteKeyFromValue(typed.newKey));
    answer.change = typed.change;
    // Both keys are converted by now, so the typed values can be dropped.
    typed = {};
    return true;
}

bool CCardServices::ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) {
    // Both sizes have to lie between 1 and the buffer size, since the conversion works in place; a
    // refused call leaves the template as it was.
    if (fromSize <= 0 || fromSize > kCardTemplateBufferSize || toSize <= 0 || toSize > kCardTemplateBufferSize) {
        return false;
    }
    ::ConvertTemplateForCard(tmpl.data(), fromSize, toSize);
    // The conversion's outcome is judged by the buffer: one left with nothing but zeros counts as
    // a failure. The leading :: above is needed because this method hides the free function of the
    // same name.
    return std::any_of(tmpl.begin(), tmpl.end(), [](uint8_t b) { return b != 0; });
}

void CCardServices::DeleteIssuedCard(uint32_t cardNo) {
    // Without a hook nothing is deleted, and the caller is not told.
    if (const auto& del = CardInfoDialogHooks().deleteCard) {
        del(cardNo);
    }
}

QString CCardServices::CommandCardName(int kind) const { return SmartCardCommandName(kind); }
