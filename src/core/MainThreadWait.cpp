/*
 * Reports waits made on the main thread, with the source place that asked for them. check()
 * returns at once on other threads; on the main thread it prefers the place held by an Outer scope
 * and hands it to the installed reporter, or to a logged warning when none is installed.
 */
#include "core/MainThreadWait.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace velune {

namespace {

// Per thread, so a scope opened on one thread never changes what another reports; null outside any
// scope.
thread_local const MainThreadWait::Site* t_outer = nullptr;

std::mutex& reporterMutex()
{
    static std::mutex mutex;
    return mutex;
}

MainThreadWait::Reporter& reporter()
{
    static MainThreadWait::Reporter installed;
    return installed;
}

void warnOncePerSite(const char* what, const MainThreadWait::Site& site)
{
    static std::mutex mutex;
    static std::set<std::pair<std::string, unsigned>> warned;
    {
        std::lock_guard lock(mutex);
        if (!warned.emplace(site.file_name(), site.line()).second)
            return;
    }
    Log::warn(QStringLiteral("%1 on the main thread from %2")
                  .arg(QString::fromUtf8(what), QString::fromStdString(MainThreadWait::describe(site))));
}

} // namespace

void MainThreadWait::check(const char* what, const Site& site)
{
    const auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const Site& caller = t_outer ? *t_outer : site;
    Reporter report;
    {
        std::lock_guard lock(reporterMutex());
        // Copied so that it runs with the lock released; a reporter may then call setReporter
        // itself.
        report = reporter();
    }
    if (report)
        report(what, caller);
    else
        warnOncePerSite(what, caller);
}

MainThreadWait::Reporter MainThreadWait::setReporter(Reporter installed)
{
    std::lock_guard lock(reporterMutex());
    return std::exchange(reporter(), std::move(installed));
}

MainThreadWait::Outer::Outer(const Site& site)
    : m_previous(t_outer)
{
    // The outermost entry keeps the place: an entry called by another is the store's own.
    if (!t_outer)
        t_outer = &site;
}

MainThreadWait::Outer::~Outer()
{
    // An inner scope puts back the same outer pointer, and only the outermost one puts back null.
    t_outer = m_previous;
}

std::string MainThreadWait::describe(const Site& site)
{
    return std::string(site.function_name()) + " (" + site.file_name() + ":" + std::to_string(site.line()) + ")";
}

} // namespace velune
