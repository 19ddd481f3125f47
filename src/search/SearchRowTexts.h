#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velune::search {

// A company as the colleague row reads it.
struct RowCompany {
    QString companyName;
    QString userId; // the user as that company knows him
};

// What the colleague row's detail line is made of.
struct ColleagueFacts {
    bool companyAccount = false; // the signed-in account is of user type 2
    QString userId;
    QString realName;
    QString empname;
    QString departmentName;
    QString position;
    QList<RowCompany> companies;
};

// The friend row's name: the remark, "remark(real name)" when the real name holds the key and
// differs, else the real name.
QString friendRowName(const QString& realName, const QString& remark, const QString& key);
// The colleague row's first line: "remark(real name)" whenever both and the key is in the name.
QString colleagueRowName(const QString& realName, const QString& remark, const QString& key);
// Company, department and position, cut short, joined by "-" without dangling separators; the
// company name first when it differs from the real name.
QString colleagueRowDetail(const ColleagueFacts& facts);

// A long text cut so that its first hit of the key shows: when the text and its part before
// the hit are both wider than limit, "..." + the last tail points of that part + the rest from
// the hit on. Characters are never split (emoji stay whole). width measures a text.
QString cutAroundFirstHit(const QString& text, const QString& key, double limit, double tail,
                          const std::function<double(const QString&)>& width);

// Search-text of a message for a row: line breaks and tabs removed, "&nbsp" as a space.
QString rowMessageText(const QString& searchText);

} // namespace velune::search
