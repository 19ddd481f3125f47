// The keychain's calls run off the GUI thread; their answers come back to it in call order.

#include "platform/SecretStore.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

using namespace velune;

namespace {

// Drives the static SecretStore interface against an in-memory backend and checks on which thread,
// in which order and for whom its answers arrive. Each test makes calls that carry a context
// object and a callback, then lets the main queue run until the callbacks have been delivered. The
// installed backend is shared by the whole process, so the fixture sets it before each test and
// clears it afterwards.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::setBackend(memory); }
    void TearDown() override
    {
        // The order matters: outstanding calls finish first, then the answers they posted to the
        // main queue run, and the backend is taken away last, so nothing spills into the next
        // test.
        SecretStore::waitForCalls();
        test::drainMainQueue();
        SecretStore::setBackend(nullptr);
    }
    static bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

    std::shared_ptr<MemorySecretStoreBackend> memory = std::make_shared<MemorySecretStoreBackend>();
};

// A backend that notes the thread each call runs on.
class ThreadNotingStore : public MemorySecretStoreBackend {
public:
    std::optional<QString> lookup(const QString& service, const QString& account) override
    {
        ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        return MemorySecretStoreBackend::lookup(service, account);
    }
    // Starts as true so that the test's EXPECT_FALSE also fails if lookup did not run at all.
    // Atomic because it is written on the calling thread of the backend and read by the test.
    std::atomic<bool> ranOnMain{true};
};

} // namespace

TEST_F(SecretStoreTest, AnswersComeOnTheMainThreadInCallOrderAndNeverAfterTheirContext)
{
    QObject kept;
    // Destroyed after its lookup has been issued but before the main queue runs, so that answer
    // has no living context left.
    auto gone = std::make_unique<QObject>();
    QStringList heard;
    // The suffix lets the single comparison at the end check the thread as well as the order.
    const auto note = [&heard](const QString& what) { heard << what + (onMainThread() ? "" : " (off the main thread)"); };
    const auto found = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("nothing")); };

    SecretStore::store("svc", "a", "one", &kept, [&](bool ok) { note(ok ? "stored" : "refused"); });
    SecretStore::lookup("svc", "a", gone.get(), [&](const std::optional<QString>&) { note("to a context that is gone"); });
    // Sits between the store and the remove and must see "one", while the same lookup after the
    // remove must see nothing.
    SecretStore::lookup("svc", "a", &kept, [&](const std::optional<QString>& v) { note("found " + found(v)); });
    SecretStore::remove("svc", "a");
    SecretStore::lookup("svc", "a", &kept, [&](const std::optional<QString>& v) { note("found " + found(v)); });
    SecretStore::afterCalls(&kept, [&] { note("after the calls"); });
    gone.reset();
    EXPECT_TRUE(heard.isEmpty()) << "nothing answers inside the call";

    // Four answers are expected; the drain that follows gives a wrongly delivered fifth the chance
    // to show up before the list is compared.
    ASSERT_TRUE(test::waitUntil([&heard] { return heard.size() >= 4; }, 10000));
    test::drainMainQueue();
    EXPECT_EQ(heard, (QStringList{"stored", "found one", "found nothing", "after the calls"}));
    EXPECT_EQ(memory->count(), 0);
}

TEST_F(SecretStoreTest, TheBackendRunsOffTheMainThreadAndACallKeepsTheBackendItWasMadeWith)
{
    auto noting = std::make_shared<ThreadNotingStore>();
    noting->store("svc", "a", "first");
    SecretStore::setBackend(noting);
    QObject context;
    std::optional<QString> answer;
    SecretStore::lookup("svc", "a", &context, [&answer](const std::optional<QString>& v) { answer = v.value_or("nothing"); });
    SecretStore::setBackend(memory); // a later change applies to later calls only
    ASSERT_TRUE(test::waitUntil([&answer] { return answer.has_value(); }, 10000));
    // Only the noting backend holds "first"; a lookup that had gone to the memory backend would
    // have answered "nothing".
    EXPECT_EQ(*answer, "first");
    EXPECT_FALSE(noting->ranOnMain);
}
