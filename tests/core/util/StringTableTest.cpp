/*
 * Checks the string table from two sides: the embedded table must load without problems and answer
 * lookups by id, and a small text is parsed to pin down escapes, comments, duplicates and
 * malformed lines. ParseStringTable fills the map and the problem list it is handed, so a bad line
 * is reported while the parse goes on.
 */
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, EmbeddedTableIsSound) {
    // A duplicate id or a malformed line in any resources/strings/*.tsv file shows up here.
    EXPECT_EQ(StringTableProblems().join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(LoadString(233), QStringLiteral("새 Quillet"));
    EXPECT_EQ(LoadString(265), QStringLiteral("출입문 #0"));
    EXPECT_TRUE(HasString(60000));
    EXPECT_FALSE(HasString(59999));
    EXPECT_TRUE(LoadString(59999).isEmpty());
}

TEST(StringTable, FormatEscapesCommentsAndProblems) {
    QHash<int, QString> table;
    QStringList problems;
    const QByteArray text = "#@file a.tsv\r\n"
                            "# comment\r\n"
                            "\r\n"
                            "1\tline\\r\\nnext\\ttab \\\\ back \\q %s\r\n"
                            "2\t  kept spaces  \n"
                            "3\t\n"
                            "#@file b.tsv\n"
                            "2\tsecond\n"
                            "x\tbad id\n"
                            "no tab\n";
    ParseStringTable(text, QStringLiteral("test"), table, problems);
    EXPECT_EQ(table.value(1), QStringLiteral("line\r\nnext\ttab \\ back \\q %s"));
    EXPECT_EQ(table.value(2), QStringLiteral("  kept spaces  "));
    EXPECT_TRUE(table.contains(3));
    EXPECT_EQ(table.value(3), QString());
    EXPECT_EQ(table.size(), 3);
    ASSERT_EQ(problems.size(), 3);
    EXPECT_EQ(problems[0], QStringLiteral("b.tsv: id 2 appears twice"));
    EXPECT_EQ(problems[1], QStringLiteral("b.tsv: line 2 is not 'id<TAB>text'"));
}

} // namespace
