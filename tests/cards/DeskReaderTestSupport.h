// The simulated desktop reader installed as the reader backend for a test, with a card on it.
#pragma once

#include "DeskReaders.h"
#include "DualComm.h"
#include "DualCommBackends.h"
#include "SiteKey.h"
#include "deskcard/SimDeskCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class DeskReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reader = std::make_shared<deskcardsim::SimDeskReader>();
        SetDualCommBackend(MakeSimulatedDualComm(reader));
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes);
    }
    void TearDown() override { SetDualCommBackend(nullptr); }

    void PutBlank(std::uint32_t serial, int bytes) {
        card = std::make_shared<deskcardsim::SimMifareCard>(deskcardsim::SimMifareCard::Blank(serial, bytes));
        reader->PutCard(card);
    }
    bool Keyed(int block, const SiteKey& key) const {
        deskcardsim::Key6 k;
        std::copy(key.begin(), key.end(), k.begin());
        return card->KeyAOpens(block, k);
    }
    std::vector<std::uint8_t> Raw(int block) const {
        return std::vector<std::uint8_t>(card->RawBlock(block), card->RawBlock(block) + 16);
    }
    // Writes a block as a person with the card's key would (bypassing the reader).
    void Poke(int block, const std::vector<std::uint8_t>& bytes) {
        std::uint8_t* raw = const_cast<std::uint8_t*>(card->RawBlock(block));
        std::copy(bytes.begin(), bytes.end(), raw);
    }

    std::shared_ptr<deskcardsim::SimDeskReader> reader;
    std::shared_ptr<deskcardsim::SimMifareCard> card;
    const SiteKey primary = SiteKeyFromValue(123456789012345ull);
    const SiteKey oldPrimary = SiteKeyFromValue(42);
};

// Builds the default smart-card form on `readers` and opens the card with two 254-byte templates
// (header in block 4, templates from blocks 8 and 29). Returns what OpenMifareCard returns.
inline int OpenTwoTemplateCard(CDeskReaders& readers) {
    readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
    MifareConfig config;
    config.SetWord(MifareConfig::kHeaderBlock, 4);
    config.SetWord(MifareConfig::kTemplateCount, 2);
    config.SetWord(MifareConfig::kTemplateSize, 254);
    config.SetTemplateStart(0, 8);
    config.SetTemplateStart(1, 29);
    return readers.OpenMifareCard(config.data());
}
