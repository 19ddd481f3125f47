/*
 * Builds the contacts data as a tree of shared nodes under m_root: fixed rows for new friends,
 * friends and groups, then a row per company. refreshData makes a new root, and initData fills a
 * company's row with departments, their member counts and their colleagues. Department lists come
 * from m_departments, out of its cache or by a request, and a late answer fills whichever root
 * stands by then. After a fill, readStoredMembers asks for the stored ids, and recountMembers
 * corrects the department names once they arrive. The signal reloaded tells the view to read the
 * nodes again.
 */
#include "contacts/OrganisationTree.h"

#include "contacts/ContactsTexts.h"
#include "contacts/ContactsWeb.h"
#include "contacts/VLDepartmentManager.h"
#include "core/MainQueue.h"
#include "model/MTUserEntity.h"

#include <QPointer>
#include <QSet>

namespace velune {

namespace ct = contactstexts;

// The department manager is kept by reference, so it has to outlive the tree. The sources are
// moved in, and a look-up that is not set counts as having nothing to offer.
OrganisationTree::OrganisationTree(OrganisationSources sources, VLDepartmentManager& departments, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_departments(departments)
{
}

// The nodes get no companyid, which is how findUserNode can tell a friend's node from the same
// person's colleague node when it is asked for one company.
QList<OutlineviewDataPtr> OrganisationTree::friendNodes() const
{
    QList<OutlineviewDataPtr> nodes;
    if (!m_sources.friends)
        return nodes;
    for (const auto& user : m_sources.friends()) {
        auto node = OutlineviewData::make(user->showName(), user->ID(), OutlineviewData::Friend);
        node->user = user;
        nodes << node;
    }
    return nodes;
}

// Asks the roster for one department on each call. Filling a whole company goes through
// MemberCounts::colleagueNodes instead, which comes back here only when there is no batch source.
QList<OutlineviewDataPtr> OrganisationTree::colleagueNodes(const QString& deptId, const QString& companyId) const
{
    if (!m_sources.colleagues || companyId.isEmpty())
        return {};
    return colleagueNodes(m_sources.colleagues(companyId, deptId), companyId);
}

QList<OutlineviewDataPtr> OrganisationTree::colleagueNodes(const QList<MTUserEntityPtr>& users, const QString& companyId)
{
    QList<OutlineviewDataPtr> nodes;
    for (const auto& user : users) {
        auto node = OutlineviewData::make(user->showName(), user->ID(), OutlineviewData::Colleague);
        node->user = user;
        node->companyid = companyId;
        nodes << node;
    }
    return nodes;
}

// What filling a tree asks per department, answered per company from what is read once: the
// ids below each department of the cached tree, and the colleagues from the batch source.
class OrganisationTree::MemberCounts {
public:
    explicit MemberCounts(const OrganisationTree& tree) : m_tree(tree) {}

    // As queryUserNumberWithDepartId.
    quint64 count(const QString& deptId, const QString& companyId)
    {
        // The reference points into m_companies, where a later insert may move the entries, so it
        // is used up before another company is asked for.
        const Company& c = company(companyId);
        // Without a batch source the ids can only come from storedColleagues; with neither there
        // is nothing to count.
        if (!c.batch && !m_tree.m_sources.storedColleagues)
            return 0;
        // The id must be in the cached department list, not just in the tree's nodes: an id the
        // index lacks counts 0, even if colleagues are filed under it.
        const auto found = c.subtree.constFind(deptId);
        if (found == c.subtree.cend())
            return 0;
        // A set, because one person can sit in several departments of the branch. If department A
        // holds x and y, and B below it holds y and z, then A counts 3 and not 4, while B counts
        // 2.
        QSet<QString> members;
        for (const QString& id : *found) {
            if (c.batch) {
                // The stored ids go first. The look-up is empty until readStoredMembers has its
                // answer, and it may have no ids for a department; in both cases the batch's own
                // ids stand in, decided separately for each department of the branch.
                QStringList ids = c.stored ? c.stored(id) : QStringList();
                if (ids.isEmpty())
                    ids = c.batch->countedIds(id);
                for (const QString& imId : std::as_const(ids))
                    members.insert(imId);
            } else {
                for (const auto& user : m_tree.m_sources.storedColleagues(companyId, id))
                    members.insert(user->ID());
            }
        }
        return quint64(members.size());
    }

    // As colleagueNodes.
    QList<OutlineviewDataPtr> colleagueNodes(const QString& deptId, const QString& companyId)
    {
        if (companyId.isEmpty())
            return {};
        const Company& c = company(companyId);
        // The same condition as in count, so within one fill the numbers and the listed colleagues
        // both follow the presence of the batch source.
        if (!c.batch)
            return m_tree.colleagueNodes(deptId, companyId);
        return OrganisationTree::colleagueNodes(c.batch->colleagues(deptId), companyId);
    }

private:
    struct Company {
        // Department id: it and every id below it, from its first place in the cached tree.
        QHash<QString, QStringList> subtree;
        std::optional<DepartmentColleagues> batch;
        OrganisationSources::StoredMembers stored;
    };

    // Builds a company's index on first use and keeps it as long as this object lives. What the
    // sources report later is not seen, so each fill and each recount makes a new MemberCounts.
    const Company& company(const QString& companyId)
    {
        auto it = m_companies.find(companyId);
        if (it != m_companies.end())
            return *it;
        Company c;
        // The index starts at the children of the list's first object, as initData does, so that
        // object's own id is not among the countable ones.
        const QJsonArray cached = m_tree.m_departments.departments().value(companyId);
        if (!cached.isEmpty())
            index(cached.first().toObject().value(QLatin1String("children")).toArray(), c.subtree);
        if (m_tree.m_sources.departmentColleagues && !companyId.isEmpty())
            c.batch = m_tree.m_sources.departmentColleagues(companyId);
        // A company without a finished read yields an empty function here, which count tests
        // before calling.
        c.stored = m_tree.m_storedMembers.value(companyId);
        return *m_companies.insert(companyId, std::move(c));
    }

    // In the order getDeptidWithChild searches, so a repeated id keeps its first place.
    static void index(const QJsonArray& children, QHash<QString, QStringList>& subtree)
    {
        // Works from the top down: a department's entry is made before its children are visited.
        // For 1 holding 2 and 4, with 3 below 2, the entries are 1: 1,2,3,4, then 2: 2,3, then 3:
        // 3 and 4: 4.
        for (const QJsonValue& v : children) {
            const QJsonObject o = v.toObject();
            // Going through a variant accepts ids written as JSON numbers as well as strings: 12
            // and "12" both give "12".
            const QString id = o.value(QLatin1String("id")).toVariant().toString();
            const QJsonArray below = o.value(QLatin1String("children")).toArray();
            if (!subtree.contains(id))
                subtree.insert(id, QStringList{id} + getChileDepid(below));
            index(below, subtree);
        }
    }

    const OrganisationTree& m_tree;
    QHash<QString, Company> m_companies;
};

void OrganisationTree::refreshWhenShown()
{
    // While hidden no nodes are built, however often this is called; m_stale leaves one rebuild
    // for setShown.
    if (!m_shown) {
        m_stale = true;
        // Other views read the departments the tree's rebuild would have fetched.
        if (m_departments.isStale())
            m_departments.removeDepartments();
        if (m_departments.departments().isEmpty() && m_departments.updateTime() == 0) {
            const QString def = m_sources.defaultCompanyId ? m_sources.defaultCompanyId() : QString();
            QPointer<OrganisationTree> self(this);
            if (!def.isEmpty())
                m_departments.getCompanyDepartmentsWithComId(def, [self, def](std::optional<QJsonArray> list, bool) {
                    // Shown meanwhile, the tree was built without them and takes them now.
                    if (!self || !self->m_shown || !self->m_root || !list || list->isEmpty())
                        return;
                    self->initData(list->first().toObject().value(QLatin1String("children")).toArray(), def);
                });
        }
        return;
    }
    if (m_refreshQueued)
        return;
    // Further calls return early until refreshData clears the flag, so three changes in a row cost
    // one rebuild.
    m_refreshQueued = true;
    QPointer<OrganisationTree> self(this);
    MainQueue::async([self] {
        // The flag is tested again because a direct refreshData or a removeDataAndReloadView may
        // have run in between. Both clear it, and the queued call then has nothing left to do.
        if (self && self->m_refreshQueued)
            self->refreshData();
    });
}

void OrganisationTree::setShown(bool shown)
{
    m_shown = shown;
    if (shown && m_stale)
        refreshData();
}

void OrganisationTree::refreshData()
{
    // Cleared before the sources are read, so a change reported during the rebuild marks or queues
    // the tree again and is not lost.
    m_stale = false;
    m_refreshQueued = false;
    auto root = OutlineviewData::create();
    root->array << OutlineviewData::make(ct::kNewFriends, kNewFriendsId, OutlineviewData::TopRow);
    auto friends = OutlineviewData::make(ct::kMyFriends, kMyFriendsId, OutlineviewData::TopRow);
    friends->array = friendNodes();
    root->array << friends;
    auto groups = OutlineviewData::make(ct::kMyGroups, kMyGroupsId, OutlineviewData::TopRow);
    if (m_sources.groupNodes)
        groups->array = m_sources.groupNodes();
    root->array << groups;
    for (const QVariant& entry : m_sources.companies ? m_sources.companies() : QVariantList()) {
        const QVariantMap company = entry.toMap();
        const QString id = company.value(QStringLiteral("companyId")).toString();
        if (id.isEmpty())
            continue;
        // Company rows share the id "-1"; companyid is what tells them apart, so an entry without
        // an id gets no row.
        auto row = OutlineviewData::make(company.value(QStringLiteral("companyName")).toString(), kCompanyId,
                                         OutlineviewData::TopRow);
        row->companyid = id;
        root->array << row;
    }
    // The root has to be in place before the next two calls: initData writes into the rows of
    // m_root, and cached departments are filled in before getDepartmentLists returns.
    m_root = root;
    getDepartmentLists();
    loadNewFriend();
    emit reloaded();
}

void OrganisationTree::removeDataAndReloadView()
{
    m_stale = false;
    m_refreshQueued = false;
    // Raising the epoch makes answers to reads already under way be dropped. Clearing
    // m_readingMembers below then lets the same companies be read again at once, without waiting
    // for those answers.
    ++m_membersEpoch;
    m_storedMembers.clear();
    m_readingMembers.clear();
    // Department answers that arrive while there is no root are dropped by initData, so the tree
    // stays empty until the next refreshData.
    m_root.reset();
    emit reloaded();
}

void OrganisationTree::getDepartmentLists()
{
    if (m_departments.isStale())
        m_departments.removeDepartments();
    // With at least one company cached, its lists fill the rows without a request. Companies
    // missing from the cache stay empty until openCompanyContacts fetches them.
    if (!m_departments.departments().isEmpty()) {
        for (auto it = m_departments.departments().cbegin(); it != m_departments.departments().cend(); ++it)
            getDepartmentListWithCompanyId(it.key());
        return;
    }
    const QString def = m_sources.defaultCompanyId ? m_sources.defaultCompanyId() : QString();
    if (def.isEmpty() || m_departments.updateTime() != 0)
        return;
    QPointer<OrganisationTree> self(this);
    m_departments.getCompanyDepartmentsWithComId(def, [self, def](std::optional<QJsonArray> list, bool) {
        // The request can outlive the tree, hence the QPointer. A failed or empty answer leaves
        // the rows as they were.
        if (!self || !list || list->isEmpty())
            return;
        self->initData(list->first().toObject().value(QLatin1String("children")).toArray(), def);
    });
}

void OrganisationTree::getDepartmentListWithCompanyId(const QString& companyId)
{
    const auto it = m_departments.departments().constFind(companyId);
    if (it == m_departments.departments().cend() || it->isEmpty())
        return;
    initData(it->first().toObject().value(QLatin1String("children")).toArray(), companyId);
}

// Replaces what the company's rows held, so it can run again for the same company without doubling
// entries. Rows of other companies are not touched.
void OrganisationTree::initData(const QJsonArray& departments, const QString& companyId)
{
    if (!m_root)
        return;
    for (const auto& row : m_root->array) {
        if (row->companyid != companyId)
            continue;
        row->array = OutlineviewData::fromDepartments(departments);
        addUser(row->array, companyId);
        // Colleagues filed under "-1" go directly below the company row, after the departments.
        // They are added after addUser, which would otherwise put a count behind their names too.
        if (row->iD == kCompanyId)
            row->array << colleagueNodes(kCompanyId, companyId);
    }
    emit reloaded();
    // Comes after the fill, so the rows are shown at once with the counts at hand, and the answer
    // finds department nodes to retitle.
    readStoredMembers(companyId);
}

void OrganisationTree::readStoredMembers(const QString& companyId)
{
    // One read per company at a time: a second fill during a read starts none, as that answer
    // recounts whatever rows stand when it comes. A fill after the answer reads afresh.
    if (!m_sources.storedMembers || companyId.isEmpty() || m_readingMembers.contains(companyId))
        return;
    m_readingMembers.insert(companyId);
    QPointer<OrganisationTree> self(this);
    m_sources.storedMembers(companyId, [self, companyId, epoch = m_membersEpoch](OrganisationSources::StoredMembers members) {
        if (!self || epoch != self->m_membersEpoch)
            return;
        self->m_readingMembers.remove(companyId);
        // The look-up outlives refreshData, so the next fill already counts with it while a newer
        // read is under way.
        self->m_storedMembers.insert(companyId, std::move(members));
        self->recountMembers(companyId);
    });
}

void OrganisationTree::recountMembers(const QString& companyId)
{
    if (!m_root)
        return;
    MemberCounts counts(*this);
    bool changed = false;
    const std::function<void(const QList<OutlineviewDataPtr>&)> retitle = [&](const QList<OutlineviewDataPtr>& nodes) {
        for (const auto& node : nodes) {
            if (node->type != OutlineviewData::Department)
                continue;
            const quint64 count = counts.count(node->iD, node->companyid.isEmpty() ? companyId : node->companyid);
            // Built from title, the name without a count, so "Sales(3)" becomes "Sales(4)" and not
            // "Sales(3)(4)".
            const QString name = QStringLiteral("%1(%2)").arg(node->title).arg(count);
            changed = changed || name != node->name;
            node->name = name;
            retitle(node->array);
        }
    };
    for (const auto& row : m_root->array)
        if (row->companyid == companyId)
            retitle(row->array);
    // The read of every fill answers; only a change redraws.
    if (changed)
        emit reloaded();
}

void OrganisationTree::addUser(const QList<OutlineviewDataPtr>& list, const QString& companyId)
{
    // One MemberCounts serves the whole recursion below, so each company's index is built once per
    // fill.
    MemberCounts counts(*this);
    addUser(list, companyId, counts);
}

void OrganisationTree::addUser(const QList<OutlineviewDataPtr>& list, const QString& companyId, MemberCounts& counts)
{
    for (const auto& node : list) {
        const quint64 count =
            node->type == OutlineviewData::Department ? counts.count(node->iD, node->companyid.isEmpty() ? companyId : node->companyid) : 0;
        // On the first pass title is still empty and takes the plain name, which the next line
        // then overwrites: title "Sales", name "Sales(3)". recountMembers depends on it.
        if (node->title.isEmpty())
            node->title = node->name;
        node->name = QStringLiteral("%1(%2)").arg(node->title).arg(count);
        const QList<OutlineviewDataPtr> children = node->array;
        addUser(children, companyId, counts);
        // Colleagues are appended after the recursion, so it meets only nodes made from the
        // department list, and subdepartments stand above the members.
        node->array << counts.colleagueNodes(node->iD, companyId);
    }
}

// Searches depth first and returns the first object with the id, its children included, or nullopt
// when there is none.
std::optional<QJsonObject> OrganisationTree::getDeptidWithChild(const QJsonArray& children, const QString& deptId)
{
    for (const QJsonValue& v : children) {
        const QJsonObject o = v.toObject();
        if (o.value(QLatin1String("id")).toVariant().toString() == deptId)
            return o;
        if (auto found = getDeptidWithChild(o.value(QLatin1String("children")).toArray(), deptId))
            return found;
    }
    return std::nullopt;
}

QStringList OrganisationTree::getChileDepid(const QJsonArray& children)
{
    QStringList ids;
    for (const QJsonValue& v : children) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QLatin1String("id")).toVariant().toString();
        // A department without an id is left out itself, but the ids below it are still collected.
        if (!id.isEmpty())
            ids << id;
        const QJsonArray below = o.value(QLatin1String("children")).toArray();
        if (!below.isEmpty())
            ids << getChileDepid(below);
    }
    return ids;
}

quint64 OrganisationTree::queryUserNumberWithDepartId(const QString& deptId, const QString& companyId) const
{
    // Indexes the whole company for a single answer; several counts in a row are cheaper through
    // one shared MemberCounts.
    return MemberCounts(*this).count(deptId, companyId);
}

void OrganisationTree::openCompanyContacts(const OutlineviewDataPtr& company)
{
    if (!company)
        return;
    QPointer<OrganisationTree> self(this);
    // The id is copied instead of the node, because a refresh may have replaced the node by the
    // time the answer comes.
    const QString companyId = company->companyid;
    m_departments.getCompanyDepartmentsWithComId(companyId, [self, companyId](std::optional<QJsonArray> list, bool) {
        if (!self || !list || list->isEmpty())
            return;
        self->initData(list->first().toObject().value(QLatin1String("children")).toArray(), companyId);
        // The answer fills the company row of the tree as it is now.
        for (const auto& row : self->m_root ? self->m_root->array : QList<OutlineviewDataPtr>())
            if (row->companyid == companyId && row->type == OutlineviewData::TopRow)
                emit self->expandRequested(row);
    });
}

void OrganisationTree::loadNewFriend()
{
    const QString uid = m_sources.cUserId ? m_sources.cUserId() : QString();
    if (uid.isEmpty())
        return;
    QPointer<OrganisationTree> self(this);
    ContactsWeb::post(ContactsHost::Business, ContactsWeb::friendPath(ContactsWeb::kApplyList),
                      {{QStringLiteral("c_uid"), uid}}, [self](std::optional<QJsonObject> reply) {
                          if (!self || !reply)
                              return;
                          // Only an accepted reply replaces the rows; a refused one keeps the old
                          // requests but still emits reloaded, and no reply at all does nothing.
                          if (ContactsWeb::resultIsTrue(reply)) {
                              QList<OutlineviewDataPtr> nodes;
                              for (const QJsonValue& v : reply->value(QLatin1String("applyList")).toArray()) {
                                  auto model = OBXFriendRqModel::fromJson(v.toObject());
                                  if (self->m_sources.localUser) {
                                      if (auto known = self->m_sources.localUser(model->c_imid)) {
                                          model->remarkName = known->remarkName();
                                          model->simpPy = known->simpPy();
                                      }
                                  }
                                  auto node = OutlineviewData::make(model->c_name, model->c_id, OutlineviewData::FriendRequest);
                                  node->model = model;
                                  nodes << node;
                              }
                              if (auto row = self->topRow(kNewFriendsId))
                                  row->array = nodes;
                          }
                          emit self->reloaded();
                      });
}

void OrganisationTree::deletNewFriend(const OutlineviewDataPtr& node, std::function<void(bool)> done)
{
    // Without a request in the node nothing is sent, and done is not called either.
    if (!node || !node->model)
        return;
    const QString uid = m_sources.cUserId ? m_sources.cUserId() : QString();
    QPointer<OrganisationTree> self(this);
    ContactsWeb::post(ContactsHost::Business, ContactsWeb::friendPath(ContactsWeb::kUpdateApply),
                      {{QStringLiteral("c_id"), node->model->c_id}, {QStringLiteral("state"), QStringLiteral("2")},
                       {QStringLiteral("c_userid"), uid}},
                      [self, done](std::optional<QJsonObject> reply) {
                          const bool ok = ContactsWeb::resultIsTrue(reply);
                          // The refresh comes before done, so the callback already finds a new
                          // root; its request list is filled again only when loadNewFriend has its
                          // answer. The callback runs even if the tree is gone.
                          if (ok && self)
                              self->refreshData();
                          if (done)
                              done(ok);
                      });
}

bool OrganisationTree::isExpandable(const OutlineviewData& node)
{
    // A company row can be opened while still empty, since opening it is what fetches its
    // departments.
    return !node.array.isEmpty() || (node.type == OutlineviewData::TopRow && node.iD == kCompanyId);
}

OutlineviewDataPtr OrganisationTree::topRow(const QString& iD) const
{
    if (!m_root)
        return nullptr;
    // Company rows share one id, so asking for kCompanyId gives the first company; this look-up
    // suits the fixed rows.
    for (const auto& row : m_root->array)
        if (row->iD == iD && row->type == OutlineviewData::TopRow)
            return row;
    return nullptr;
}

OutlineviewDataPtr OrganisationTree::findUserNode(const QString& imId, const QString& companyId) const
{
    // Goes depth first and stops at the first match. Friends stand before the companies, so
    // without a companyId someone who is both friend and colleague is found as a friend.
    std::function<OutlineviewDataPtr(const OutlineviewDataPtr&)> walk = [&](const OutlineviewDataPtr& n) -> OutlineviewDataPtr {
        for (const auto& child : n->array) {
            if (child->user && child->user->ID() == imId && (companyId.isEmpty() || child->companyid == companyId))
                return child;
            if (auto found = walk(child))
                return found;
        }
        return nullptr;
    };
    return m_root ? walk(m_root) : nullptr;
}

} // namespace velune
