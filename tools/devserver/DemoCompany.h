#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velune::devserver {

// A user's place in one company.
struct DemoMembership {
    QString companyId;
    QString employeeId;
    QStringList departments;
    QString post;
};

struct DemoUser {
    QString account;   // user-centre account name
    QString password;  // in clear: a demo account
    QString userId;    // user-centre id
    quint32 imId = 0;
    QString realName;
    QString pinyin;
    QString mobile;
    QString sex;       // "M" or "F"
    QString email;
    QString avatar;
    QString companyId; // empty: no company (a friend from outside)
    QString employeeId;
    QStringList departments;
    QString post;
    // Every company the user works for, the one above first.
    QList<DemoMembership> memberships;

    const DemoMembership* membership(const QString& companyId) const;
};

struct DemoGroup {
    quint32 groupId = 0;
    QString name;
    int type = 2;      // 1 all staff, 2 created by users
    quint32 creator = 0;
    QList<quint32> managers;
    QList<quint32> members;
    quint32 version = 1;
};

// A service account (robot): the company's own, or one that serves only the groups named.
struct DemoServiceAccount {
    quint32 imId = 0;
    QString name;
    QString image;
    QList<quint32> groups; // empty: the company's
};

struct DemoMessage {
    quint32 from = 0;
    quint32 toUser = 0;  // one-to-one, or
    quint32 toGroup = 0; // a group message
    QString text;
    qint64 minutesAgo = 0;
    bool read = true;
};

struct DemoDepartment {
    QString id;
    QString name;
    QString parentId;
};

// One company of the demo: its department tree, nested and flat.
struct DemoOrg {
    QString companyId;
    QString companyName;
    QString ctaxnum;
    QJsonObject departmentTree;
    QList<DemoDepartment> departments;
};

// The demo company the development back end starts with: one company with its department
// tree (and further companies some of its people also work for), its colleagues and a few
// outside friends, groups, and some history.
struct DemoCompany {
    QString companyId;
    QString companyName;
    QString ctaxnum;
    QJsonObject departmentTree; // root department with "id", "name", "children"
    QList<DemoDepartment> departments; // the same, flat, parents first
    QList<DemoUser> users;
    QList<QPair<quint32, quint32>> friends;
    QList<DemoGroup> groups;
    QList<DemoMessage> messages;
    QList<DemoServiceAccount> serviceAccounts;
    QList<DemoOrg> companies; // the company above first, then "moreCompanies"
    QJsonObject serverSettings;
    QJsonObject version;

    // Look-ups by id, built by fromJson and the large-company generator; a list that has grown
    // since (or never indexed) is searched through instead.
    struct Index {
        qsizetype users = -1;
        qsizetype groups = -1;
        QHash<quint32, qsizetype> byImId;
        QHash<QString, qsizetype> byUserId;
        QHash<QString, qsizetype> byAccount; // accounts, then mobiles
        QHash<quint32, qsizetype> groupById;
        QHash<QString, QString> departmentNames; // company id + '/' + department id
    };
    Index index;
    void buildIndex();

    static std::optional<DemoCompany> fromJson(const QByteArray& json, QString* error = nullptr);
    static std::optional<DemoCompany> load(const QString& path, QString* error = nullptr);

    const DemoUser* userByImId(quint32 imId) const;
    const DemoUser* userByUserId(const QString& userId) const;
    const DemoUser* userByAccount(const QString& accountOrMobile) const;
    const DemoGroup* group(quint32 groupId) const;
    QString departmentName(const QString& id) const;
    const DemoOrg* org(const QString& companyId) const;
    QString departmentName(const QString& companyId, const QString& id) const;
    QList<quint32> friendsOf(quint32 imId) const;
};

} // namespace velune::devserver
