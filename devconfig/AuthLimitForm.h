// The authentication-limit form of a terminal: the first 44 bytes of its entrance-limit block
// (type 51): the interval between authentications, up to four daily windows with their maximum
// counts, packed from slot 0, and the default access group (254 or 253).
#pragma once

#include "devconfig/ConfigForm.h"

#include <QString>

#include <array>
#include <functional>

constexpr int kAuthLimitFieldsSize = 44;
static_assert(kAuthLimitFieldsSize == kAuthLimitUsedSize); // the store's shortest whole type-51 block
constexpr int kAuthLimitReadCapacity = 12288;

struct AuthLimitControls {
    int intervalMinutes = 0;
    std::array<int, 4> checks{};
    std::array<QString, 4> starts{QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000"),
                                  QStringLiteral("0000")};
    std::array<QString, 4> ends = starts;
    std::array<unsigned, 4> counts{};
    int groupRow = -1; // position in Groups(), -1 none
};

// Minute of the day of a time text of up to 4 digits ("830" is 08:30; no range check).
int MinuteOfText(const QString& text);
// "%02d%02d" of a minute of the day.
QString TextOfMinute(int minute);

class CAuthLimitForm : public IConfigFormHost {
  public:
    CAuthLimitForm();
    CConfigForm& Form() { return m_form; }
    AuthLimitControls& Controls() { return m_c; }
    // The default access groups offered: 254 and 253 in the access-group list's row order.
    const std::vector<std::pair<int, QString>>& Groups() const { return m_groups; }

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override;
    void LoadSchedules() override; // the group list

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect; // the page's controls into Controls() before a store

  private:
    CConfigForm m_form;
    AuthLimitControls m_c;
    std::vector<std::pair<int, QString>> m_groups;
};
