#pragma once

#include "groups/notices/NoticeRecords.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace velune::notices {

// The listing state of one notices window: the group, the page counter, the notice to open
// once a page arrives, and the records in reply order. No widgets and no requests; the window
// asks it what to send and hands it what came back.
class GroupNoticeList {
public:
    // A new group empties the list and starts again at page 1; false when it is the same group.
    bool setGroupId(const QString& groupId);
    const QString& groupId() const { return m_groupId; }
    // Moves on with every new group, so a reply meant for the previous one is dropped.
    quint64 generation() const { return m_generation; }

    int curPage() const { return m_curPage; }
    void restart() { m_curPage = 1; }
    // Scrolling reached the end: the page to ask for, or none while the last page was short
    // (or nothing came yet).
    std::optional<int> nextPage();
    // A page that failed is asked for again next time.
    void pageFailed(int page);

    void setScrollToId(std::optional<qint64> id) { m_scrollToId = id; }
    std::optional<qint64> scrollToId() const { return m_scrollToId; }

    struct PageOutcome {
        bool empty = false;        // page 1 came back empty: the empty label shows
        bool noticeMissing = false; // the notice asked for is not there
        int openedRow = -1;        // the row of the notice asked for, now unfolded
        bool loadNext = false;     // the notice asked for may be on the next page: ask for it
    };
    // Applies queryByPage.do's "data" for the page it was asked with. The notice asked for is
    // opened once; the request is then done with. While it is not found and the page was full,
    // loadNext asks for the next page and the request stays.
    PageOutcome applyPage(int page, const QJsonArray& data);

    const QList<NoticeRecordPtr>& records() const { return m_records; }
    int rowOf(const NoticeRecordPtr& record) const { return int(m_records.indexOf(record)); }

    // After updateTop.do answered "true": the record's pin state and the command's fields.
    static void applyPin(NoticeRecord& record, bool pinned, const QJsonValue& pinTime);
    // After delete.do answered "true": false when the list no longer holds the record.
    bool applyDelete(const NoticeRecordPtr& record);

private:
    QString m_groupId;
    quint64 m_generation = 0;
    int m_curPage = 1;
    bool m_lastPageFull = false;
    bool m_anyPage = false;
    std::optional<qint64> m_scrollToId;
    QList<NoticeRecordPtr> m_records;
};

} // namespace velune::notices
