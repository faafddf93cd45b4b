#include "users/CardServices.h"

#include "core/StringTable.h"
#include "core/wiegand/WiegandFormatData.h"
#include "users/Enrol.h"

#include <algorithm>

namespace {

constexpr int kCommandCardNameFirst = 27200; // 27200-27207: the command-card kinds 0-7
ICardServices* g_installedCardServices = nullptr;

} // namespace

CStandInCardServices::CStandInCardServices()
    : m_format(new CWiegandFormatData(CWiegandFormatData::kStandard26)) {}

CStandInCardServices::~CStandInCardServices() {
    delete m_format;
}

CWiegandFormatData& CStandInCardServices::CardWiegandFormat() {
    return *m_format;
}

bool CStandInCardServices::ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) {
    // Both sizes must fit the 384-byte buffer, since the conversion works in place.
    if (fromSize <= 0 || fromSize > kCardTemplateBufferSize || toSize <= 0 || toSize > kCardTemplateBufferSize) {
        return false;
    }
    ::ConvertTemplateForCard(tmpl.data(), fromSize, toSize);
    // An all-zero buffer after the conversion counts as failure.
    return std::any_of(tmpl.begin(), tmpl.end(), [](uint8_t b) { return b != 0; });
}

QString CStandInCardServices::CommandCardName(int kind) const {
    return SmartCardCommandName(kind);
}

QString SmartCardCommandName(int kind) {
    if (kind < 0 || kind > 7) {
        return {};
    }
    return LoadString(kCommandCardNameFirst + kind);
}

ICardServices& CardServices() {
    if (g_installedCardServices != nullptr) {
        return *g_installedCardServices;
    }
    // Built on the first call that finds nothing installed, then kept for the rest of the run.
    static CStandInCardServices standIn;
    return standIn;
}

void SetCardServices(ICardServices* services) {
    g_installedCardServices = services;
}
