/*
 * Writes a grid's layout as compact JSON and reads it back with checks on its values. Save and
 * Load share the key names, the format mark and kVersion, so a change to one has to be matched in
 * the other. Load fills a separate layout and moves it over this one only after the last check,
 * which is how a rejected input leaves the current layout whole.
 */
#include "frame/GroupGridLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace {

constexpr const char* kFormat = "portavia-grid-layout";
constexpr int kMaxItems = 4096;
constexpr int kMaxWidth = 100000;

bool IsIndex(const QJsonValue& v, int limit) {
    return v.isDouble() && v.toDouble() == double(v.toInt()) && v.toInt() >= 0 && v.toInt() < limit;
}

} // namespace

QByteArray GroupGridLayout::Save() const {
    QJsonObject root;
    root.insert(QStringLiteral("format"), QLatin1String(kFormat));
    root.insert(QStringLiteral("version"), kVersion);
    QJsonArray cols;
    for (const GroupGridColumnState& c : columns) {
        QJsonObject o;
        o.insert(QStringLiteral("item"), c.item);
        o.insert(QStringLiteral("position"), c.position);
        o.insert(QStringLiteral("width"), c.width);
        o.insert(QStringLiteral("visible"), c.visible);
        o.insert(QStringLiteral("alignment"), c.alignment);
        cols.append(o);
    }
    root.insert(QStringLiteral("columns"), cols);
    root.insert(QStringLiteral("sortItem"), sortItem);
    root.insert(QStringLiteral("ascending"), ascending);
    QJsonArray groups;
    for (int g : groupItems) {
        groups.append(g);
    }
    root.insert(QStringLiteral("groups"), groups);
    root.insert(QStringLiteral("groupBox"), groupBox);
    root.insert(QStringLiteral("itemsInGroups"), itemsInGroups);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool GroupGridLayout::Load(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject root = document.object();
    // A missing or non-numeric version reads as -1 and so cannot equal kVersion.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat) ||
        root.value(QStringLiteral("version")).toInt(-1) != kVersion) {
        return false;
    }
    const QJsonValue cols = root.value(QStringLiteral("columns"));
    const QJsonValue groups = root.value(QStringLiteral("groups"));
    const QJsonValue sort = root.value(QStringLiteral("sortItem"));
    // -1 is let through because it means unsorted; the highest item index is 4095.
    if (!cols.isArray() || !groups.isArray() || !sort.isDouble() || sort.toInt() < -1 ||
        sort.toInt() >= kMaxItems) {
        return false;
    }
    GroupGridLayout loaded;
    std::set<int> items;
    for (const QJsonValue& v : cols.toArray()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !IsIndex(o.value(QStringLiteral("item")), kMaxItems) ||
            !IsIndex(o.value(QStringLiteral("position")), kMaxItems) ||
            !IsIndex(o.value(QStringLiteral("width")), kMaxWidth) ||
            !o.value(QStringLiteral("visible")).isBool() ||
            !IsIndex(o.value(QStringLiteral("alignment")), 3)) {
            return false;
        }
        GroupGridColumnState c;
        c.item = o.value(QStringLiteral("item")).toInt();
        c.position = o.value(QStringLiteral("position")).toInt();
        c.width = o.value(QStringLiteral("width")).toInt();
        c.visible = o.value(QStringLiteral("visible")).toBool();
        c.alignment = o.value(QStringLiteral("alignment")).toInt();
        // insert reports false for an item already present, so two columns with the same item
        // reject the whole layout.
        if (!items.insert(c.item).second) {
            return false;
        }
        loaded.columns.push_back(c);
    }
    std::set<int> grouped;
    for (const QJsonValue& v : groups.toArray()) {
        // The array order is the group order, and an item may be grouped only once. Whether a
        // column of that item exists is not checked here.
        if (!IsIndex(v, kMaxItems) || !grouped.insert(v.toInt()).second) {
            return false;
        }
        loaded.groupItems.push_back(v.toInt());
    }
    loaded.sortItem = sort.toInt();
    // These three flags are optional: when absent or not a boolean they take the defaults of a new
    // layout, ascending and the other two off.
    loaded.ascending = root.value(QStringLiteral("ascending")).toBool(true);
    loaded.groupBox = root.value(QStringLiteral("groupBox")).toBool(false);
    loaded.itemsInGroups = root.value(QStringLiteral("itemsInGroups")).toBool(false);
    *this = std::move(loaded);
    return true;
}
