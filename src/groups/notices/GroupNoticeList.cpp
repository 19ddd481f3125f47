/*
 * Keeps the paging state of the notices list and decides what to request next, without sending
 * anything itself. nextPage moves the counter on, and the reply comes back through applyPage or
 * the failure through pageFailed. A notice waiting to be opened stays pending across full pages
 * until it is found or the pages run out.
 */
#include "groups/notices/GroupNoticeList.h"

#include "groups/notices/NoticeTexts.h"

namespace velune::notices {

namespace nt = noticetexts;

bool GroupNoticeList::setGroupId(const QString& groupId)
{
    if (groupId == m_groupId)
        return false;
    m_groupId = groupId;
    ++m_generation;
    m_records.clear();
    m_curPage = 1;
    m_lastPageFull = false;
    m_anyPage = false;
    return true;
}

std::optional<int> GroupNoticeList::nextPage()
{
    if (!m_anyPage || !m_lastPageFull)
        return std::nullopt;
    ++m_curPage;
    // Until this page answers, another scroll to the end asks for nothing more.
    m_lastPageFull = false;
    return m_curPage;
}

void GroupNoticeList::pageFailed(int page)
{
    // If page 3 fails while it is current, the counter returns to 2 and the next scroll asks for 3
    // again; page 1 has nothing to step back to.
    if (page > 1 && page == m_curPage) {
        --m_curPage;
        m_lastPageFull = true;
    }
}

GroupNoticeList::PageOutcome GroupNoticeList::applyPage(int page, const QJsonArray& data)
{
    PageOutcome outcome;
    if (page == 1)
        m_records.clear();
    m_anyPage = true;
    // Counts the raw entries, before those that are not objects are skipped, so a skipped entry
    // does not end the paging.
    m_lastPageFull = data.size() >= kPageSize;
    if (page == 1 && data.isEmpty()) {
        outcome.empty = true;
        outcome.noticeMissing = m_scrollToId.has_value();
        m_scrollToId.reset();
        return outcome;
    }
    for (const QJsonValue& value : data)
        if (value.isObject())
            m_records << std::make_shared<NoticeRecord>(NoticeRecord::fromReply(value.toObject()));
    if (m_scrollToId) {
        // Searches from row 0, so a notice loaded with an earlier page is found too.
        for (int row = 0; row < m_records.size(); ++row) {
            if (m_records.at(row)->idNumber() == *m_scrollToId) {
                m_records.at(row)->open = true;
                outcome.openedRow = row;
                break;
            }
        }
        if (outcome.openedRow < 0 && m_lastPageFull) {
            // Not among the pages so far: the next page may hold it.
            outcome.loadNext = true;
            return outcome;
        }
        outcome.noticeMissing = outcome.openedRow < 0;
        m_scrollToId.reset();
    }
    return outcome;
}

void GroupNoticeList::applyPin(NoticeRecord& record, bool pinned, const QJsonValue& pinTime)
{
    record.isTop = pinned ? 1 : 0;
    record.updatetime = pinned ? pinTime : QJsonValue(0);
    record.msgContent = pinned ? nt::kPinnedCommand : nt::kUnpinnedCommand;
    record.noticeType = 2;
}

bool GroupNoticeList::applyDelete(const NoticeRecordPtr& record)
{
    // Compares shared pointers, not contents, so the caller must pass the very record the list
    // holds.
    if (!m_records.removeOne(record))
        return false;
    record->noticeType = 1;
    record->msgContent = nt::kDeletedCommand;
    return true;
}

} // namespace velune::notices
