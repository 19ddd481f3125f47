/*
 * Cuts a widget tree's events and signals off from one object; findChildren leaves out the root,
 * so it is prepended.
 */
#include "ui/Teardown.h"

#include <QList>
#include <QObject>

namespace velune {

void detachFrom(QObject* root, QObject* owner)
{
    if (!root || !owner)
        return;
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* object : objects) {
        object->removeEventFilter(owner);
        QObject::disconnect(object, nullptr, owner, nullptr);
    }
}

} // namespace velune
