// Any bytes as the web back end's login record, read the way the client reads it: the reply
// parser, then the user record, the switch between its companies, and its texts kept as
// markers in the user's configuration table. Each field holds what the record sent for it,
// and a marker reads back from the table as it was written.
#include "core/AppFolder.h"
#include "db/MTDatabaseUtil.h"
#include "web/MTSysConfigModule.h"
#include "web/ReplyJson.h"
#include "web/UserData.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace velune;

namespace {

QString g_folder;

[[noreturn]] void fault(const QString& what, const QByteArray& input)
{
    std::fprintf(stderr, "%s\ninput: %s\n", qPrintable(what), input.constData());
    std::abort();
}

// What a text field holds for the record's value: a text as is, a number as one that reads
// back equal, a flag as true/false, nothing for null, a list or a dictionary.
bool holds(const QString& field, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return field == value.toString();
    case QJsonValue::Double: {
        bool ok = false;
        const double read = field.toDouble(&ok);
        return ok && read == value.toDouble();
    }
    case QJsonValue::Bool:
        return field == (value.toBool() ? u"true" : u"false");
    default:
        return field.isEmpty();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    g_folder = QDir::tempPath() + QStringLiteral("/velune-login-record-fuzz-%1").arg(::getpid());
    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    setApplicationSupportDirectory(g_folder);
    // Kept for the process, as the client's store is: its file opens on its queue after this
    // returns, and a store ended at exit would outlive the cipher library's own clean-up.
    static auto* store = new MTDatabaseUtil([] {
        MTDatabaseAccount account;
        account.cUserId = QStringLiteral("501");
        account.imId = QStringLiteral("1001");
        return account;
    });
    MTSysConfigModule::setStore(store);
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument doc = parseReplyJson(bytes);
    if (!doc.isObject())
        return 0;
    const QJsonObject record = doc.object();
    auto& user = UserData::instance();
    user.setUserDataWithDic(record);
    const struct {
        const char* key;
        const QString& field;
    } fields[] = {{"token", user.token}, {"sectokenInvalid", user.sectokenInvalid}, {"cCompanyName", user.cCompanyName},
                  {"cEmpSex", user.cEmpSex}, {"cMobile", user.cMobile}, {"cPhoto", user.cPhoto},
                  {"cUserId", user.cUserId}, {"cUserType", user.cUserType}, {"defCompanyId", user.defCompanyId},
                  {"deptName", user.deptName}, {"empName", user.empName}, {"empPost", user.empPost},
                  {"empType", user.empType}, {"employeeId", user.employeeId}, {"isSwitch", user.isSwitch},
                  {"cTaxNum", user.cTaxNum}, {"ctaxnum", user.ctaxnum}, {"companyId", user.companyId},
                  {"cUserName", user.cUserName}, {"cLinkman", user.cLinkman}, {"cRealName", user.cRealName}};
    for (const auto& f : fields)
        if (!holds(f.field, record.value(QLatin1String(f.key))))
            fault(QStringLiteral("%1 holds \"%2\"").arg(QLatin1String(f.key), f.field), bytes);
    if (user.userDic != record.toVariantMap())
        fault(QStringLiteral("the record is not kept whole"), bytes);

    // Switching to each company by its id takes the first entry of that id.
    const QJsonArray companies = record.value(QStringLiteral("companyList")).toArray();
    for (const QJsonValue& entry : companies) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("companyId"));
        // Switching to the company in use changes nothing.
        if (!id.isString() || id.toString().isEmpty() || id.toString() == user.defCompanyId)
            continue;
        user.checkDefCompanyIdWithCompanyId(id.toString());
        if (user.defCompanyId != id.toString())
            fault(QStringLiteral("no switch to company ") + id.toString(), bytes);
        for (const QJsonValue& first : companies) {
            const QJsonObject company = first.toObject();
            if (company.value(QStringLiteral("companyId")) != id)
                continue;
            if (!holds(user.cCompanyName, company.value(QStringLiteral("companyName"))) ||
                !holds(user.employeeId, company.value(QStringLiteral("employeeId"))))
                fault(QStringLiteral("company %1 switched to another entry").arg(id.toString()), bytes);
            break;
        }
    }

    // The record's first texts as the values of the client's markers: the table gives them
    // back to the next user's cache.
    QHash<QString, QString> written;
    for (auto it = record.begin(); it != record.end() && written.size() < 3; ++it) {
        if (!it.value().isString())
            continue;
        const QString name = QStringLiteral("FuzzMarker%1").arg(written.size());
        MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(name, it.value().toString());
        // The table keeps UTF-8: a lone surrogate of the JSON text comes back as its stand-in.
        written.insert(name, QString::fromUtf8(it.value().toString().toUtf8()));
    }
    if (written.isEmpty())
        return 0;
    MTSysConfigModule::removeSysConfig();
    auto& cache = MTSysConfigModule::shareInstance();
    bool loaded = false;
    cache.getSysConfigFromLocal([&] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto item = cache.getSysConfigEntity(it.key());
        if (!item || item->sysConfigValue() != it.value())
            fault(QStringLiteral("marker \"%1\" reads back as \"%2\"").arg(it.key(), item ? item->sysConfigValue() : QStringLiteral("nothing")),
                  bytes);
    }
    return 0;
}
