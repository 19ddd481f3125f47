/*
 * Builds the texts of search result rows from plain values, with no state kept between calls. The
 * name functions combine a remark with the real name, the detail function joins shortened company
 * facts, and the last two prepare message text for a single line. Text widths come from a function
 * the caller passes in, so no font is needed here.
 */
#include "search/SearchRowTexts.h"

#include <QTextBoundaryFinder>

namespace velune::search {

namespace {

// The literal word "null" counts as missing, so it does not show up in a row.
bool isEmptyText(const QString& text) { return text.isEmpty() || text == QLatin1String("null"); }

QString cut(const QString& text, int keep, int from)
{
    // With keep 4 and from 5, "Sale" stays whole and "Marketing" becomes "Mark".
    return text.size() >= from ? text.left(keep) : text;
}

// Whole characters (grapheme clusters) of a text.
QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

} // namespace

QString friendRowName(const QString& realName, const QString& remark, const QString& key)
{
    if (remark.isEmpty())
        return realName;
    // The real name is added when it holds the key, so the reader sees why the row matched: key
    // "Li" with remark "Boss" gives "Boss(Li Wei)". The match is case-sensitive.
    if (realName.contains(key) && realName != remark)
        return QStringLiteral("%1(%2)").arg(remark, realName);
    return remark;
}

QString colleagueRowName(const QString& realName, const QString& remark, const QString& key)
{
    if (remark.isEmpty())
        return realName;
    if (realName.contains(key))
        return QStringLiteral("%1(%2)").arg(remark, realName);
    return remark;
}

QString colleagueRowDetail(const ColleagueFacts& f)
{
    const QString department = isEmptyText(f.departmentName) ? QString() : cut(f.departmentName, 4, 5);
    const QString position = isEmptyText(f.position) ? QString() : cut(f.position, 4, 5);
    QString detail;
    if (f.companyAccount) {
        if (!department.isEmpty() && !position.isEmpty())
            detail = department + u'-' + position;
        else
            detail = !department.isEmpty() ? department : position;
    } else if (!f.companies.isEmpty()) {
        QString company;
        // The first company entry with this user's id supplies the name; if none matches, the
        // company part stays empty.
        for (const RowCompany& c : f.companies)
            if (c.userId == f.userId) {
                company = isEmptyText(c.companyName) ? QString() : c.companyName;
                break;
            }
        company = cut(company, 6, 7);
        QStringList parts{company};
        if (!department.isEmpty())
            parts << department;
        if (!position.isEmpty())
            parts << position;
        // Empty parts go before the join, so a missing company leaves no leading dash.
        // "Riverside", "Marketing" and "Lead" give "Rivers-Mark-Lead".
        parts.removeAll(QString());
        detail = parts.join(u'-');
    }
    if (!isEmptyText(f.empname) && f.empname != f.realName)
        detail = detail.isEmpty() ? f.empname : f.empname + u'-' + detail;
    return detail;
}

QString cutAroundFirstHit(const QString& text, const QString& key, double limit, double tail,
                          const std::function<double(const QString&)>& width)
{
    const qsizetype at = key.isEmpty() ? -1 : text.toLower().indexOf(key.toLower());
    if (at < 0 || width(text) <= limit)
        return text;
    // If the part before the hit fits the limit, the hit starts in view and the text stays whole.
    // Otherwise, at one unit a character, limit 10 and tail 3, "the quick brown fox" with key
    // "fox" becomes "...wn fox".
    const QString prefix = text.left(at);
    if (width(prefix) <= limit)
        return text;
    // The tail of the part before the hit, taken character by character from its end until
    // it is at least tail points wide.
    const QStringList characters = graphemes(prefix);
    QString taken;
    for (qsizetype i = characters.size() - 1; i >= 0; --i) {
        taken.prepend(characters[i]);
        if (width(taken) >= tail)
            break;
    }
    return QStringLiteral("...") + taken + text.mid(at);
}

QString rowMessageText(const QString& searchText)
{
    QString text = searchText;
    text.remove(u'\r').remove(u'\n').remove(u'\t');
    return text.replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
}

} // namespace velune::search
