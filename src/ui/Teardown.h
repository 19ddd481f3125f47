#pragma once

class QObject;

namespace velune {

// For a destructor whose object watches widgets it is about to lose: the widgets' own end
// (a field losing focus ends its editing, a hidden child sends Leave) must not reach an object
// that is half gone. Removes owner as event filter of root and all its descendants and cuts
// every connection from them to owner (lambdas with owner as context included).
void detachFrom(QObject* root, QObject* owner);

} // namespace velune
