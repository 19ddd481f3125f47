#pragma once

#include "model/ModelField.h"

#include <QString>

namespace velune {

// Everything a chat can be held with: a user or a group, keyed by its IM id as decimal text.
class GKOriginEntity {
public:
    virtual ~GKOriginEntity() = default;

    VELUNE_FIELD(QString, ID, setID)
    // Users: the picture's URL; groups: the avatar text, which may hold JSON.
    VELUNE_FIELD(QString, avatar, setAvatar)
};

} // namespace velune
