#pragma once

#include "model/ModelField.h"

#include <QString>

namespace velune {

// Everything a chat can be held with: a user or a group, keyed by its IM id as decimal text.
class GKOriginEntity {
public:
    virtual ~GKOriginEntity() = default;

    const QString& ID() const { return m_ID; }
    void setID(const QString& value)
    {
        m_ID = value;
        idChanged();
    }
    // Users: the picture's URL; groups: the avatar text, which may hold JSON.
    VELUNE_FIELD(QString, avatar, setAvatar)

protected:
    // For what a subclass keeps made from the id.
    virtual void idChanged() {}

private:
    QString m_ID{};
};

} // namespace velune
