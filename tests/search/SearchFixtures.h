/*
 * Builds the users and groups the search tests look for, each call returning a new object filled
 * with the fields given.
 */
#pragma once

#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"

#include <QStringList>

namespace velune::test {

// A roster user as the web back end sends him: pinyin with capitalised syllables.
inline MTUserEntityPtr rosterUser(const QString& id, const QString& name, const QString& pinyin,
                                  const QString& remark = QString(), const QString& tel = QString())
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setUserId(QStringLiteral("u") + id);
    u->setRealName(name);
    u->setPyRealName(pinyin);
    u->setRemarkName(remark);
    u->setTel(tel);
    // Comes last because it derives the pinyin search keys from the fields set above; changing a
    // name later does not renew them.
    u->buildSimpPy();
    return u;
}

inline MTGroupEntityPtr group(const QString& id, const QString& name, const QStringList& members = {})
{
    auto g = std::make_shared<MTGroupEntity>();
    g->setID(id);
    g->setName(name);
    g->setGroupUserIds(members);
    return g;
}

} // namespace velune::test
