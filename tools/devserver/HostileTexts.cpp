/*
 * Appends the markup text to the names, posts and messages of a demo company. The company is
 * passed by value, so the caller's copy keeps its plain texts. Departments exist twice, as a JSON
 * tree and as a flat list, and both are changed together so that their names still agree.
 */
#include "devserver/HostileTexts.h"

#include <QJsonArray>

namespace velune::devserver {

namespace {

void hostileTree(QJsonObject& department)
{
    department.insert(QStringLiteral("name"), hostile(department.value(QStringLiteral("name")).toString()));
    QJsonArray children = department.value(QStringLiteral("children")).toArray();
    for (qsizetype i = 0; i < children.size(); ++i) {
        // Reading from a QJsonArray gives a copy, so the changed child has to be put back, and the
        // array into its parent after the loop.
        QJsonObject child = children.at(i).toObject();
        hostileTree(child);
        children.replace(i, child);
    }
    department.insert(QStringLiteral("children"), children);
}

void hostileDepartments(QJsonObject& tree, QList<DemoDepartment>& flat)
{
    hostileTree(tree);
    for (DemoDepartment& d : flat)
        d.name = hostile(d.name);
}

} // namespace

QString hostile(const QString& text)
{
    return text + kHostileText;
}

DemoCompany hostileDemoCompany(DemoCompany base)
{
    base.companyName = hostile(base.companyName);
    hostileDepartments(base.departmentTree, base.departments);
    for (DemoOrg& org : base.companies) {
        org.companyName = hostile(org.companyName);
        hostileDepartments(org.departmentTree, org.departments);
    }
    for (DemoUser& u : base.users) {
        u.realName = hostile(u.realName);
        // An empty post stays empty, or people without one would seem to have one.
        if (!u.post.isEmpty())
            u.post = hostile(u.post);
        for (DemoMembership& m : u.memberships)
            if (!m.post.isEmpty())
                m.post = hostile(m.post);
    }
    for (DemoGroup& g : base.groups)
        g.name = hostile(g.name);
    for (DemoServiceAccount& s : base.serviceAccounts)
        s.name = hostile(s.name);
    for (DemoMessage& m : base.messages)
        m.text = hostile(m.text);
    // Runs last, once all the texts have their final form.
    base.buildIndex();
    return base;
}

} // namespace velune::devserver
