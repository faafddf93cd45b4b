// One company, department or title code.
#pragma once

#include <QString>

// Holds an index and a name without the table they came from. The same index can occur in all
// three tables, so whoever keeps items must keep the tables apart.
class CCodeItem {
  public:
    CCodeItem() = default;
    CCodeItem(int index, const QString& name) : nIndex(index), strName(name) {}
    CCodeItem(const CCodeItem&) = default;
    CCodeItem& operator=(const CCodeItem&) = default;
    virtual ~CCodeItem() = default;

    CCodeItem& CopyFrom(const CCodeItem& source) {
        *this = source;
        return *this;
    }
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = 0; // nIndex of tb_companycode, tb_departmentcode or tb_titlecode
    QString strName;
};
