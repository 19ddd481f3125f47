// Any bytes as a VNC preferences or profile property list. A list that reads is written back,
// and what is written reads back to the same list: what the viewer saves it can load again.
#include "core/Plist.h"

#include <QVariant>

#include <cstdio>
#include <cstdlib>

using namespace velune::vnc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QVariant first = parsePlist(bytes, &error);
    if (!first.isValid())
        return 0;
    // One trip through the writer settles what the format cannot hold apart (number forms,
    // dates' time zones); from then on writing and reading must agree exactly.
    const QByteArray written = serializePlist(first);
    QString again;
    const QVariant second = parsePlist(written, &again);
    if (!again.isEmpty() || !second.isValid()) {
        std::fprintf(stderr, "the written list does not read back: %s\n%s\n", qPrintable(again), written.constData());
        std::abort();
    }
    const QByteArray rewritten = serializePlist(second);
    if (rewritten != written) {
        std::fprintf(stderr, "the list changed on a second trip\nfirst:\n%s\nsecond:\n%s\n", written.constData(),
                     rewritten.constData());
        std::abort();
    }
    return 0;
}
