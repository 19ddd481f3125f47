// Any bytes as a web reply: the reply parser gives what one whole parse gives, with the split
// limits lowered so that small documents are split too.
#include "web/ReplyJson.h"

#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>

using namespace velune;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setReplySplitLimits({/*bytesAtLeast*/ 16, /*itemsPerPartAtLeast*/ 1});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument whole = QJsonDocument::fromJson(bytes);
    for (int threads : {2, 3, 5}) {
        const QJsonDocument split = parseReplyJson(bytes, threads);
        if (split.isNull() != whole.isNull() || split != whole) {
            std::fprintf(stderr, "split parse on %d threads differs from one parse\nsplit: %s\nwhole: %s\n", threads,
                         split.toJson(QJsonDocument::Compact).constData(),
                         whole.toJson(QJsonDocument::Compact).constData());
            std::abort();
        }
    }
    return 0;
}
