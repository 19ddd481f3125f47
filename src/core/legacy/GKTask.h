#pragma once

#include "core/DispatchQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>
#include <vector>

namespace velune {

class GKTaskProtocol {
public:
    virtual ~GKTaskProtocol() = default;
    virtual void execute() = 0;
};

// What a task's delegate may answer; the defaults are those of a delegate that answers nothing.
class GKTaskDelegate {
public:
    virtual ~GKTaskDelegate() = default;
    // False skips the task (and its finished call).
    virtual bool didGKTaskStarted(GKTaskProtocol*) { return true; }
    virtual void didGKTaskFinished(GKTaskProtocol*) {}
    virtual void didGKTaskAsyncUICallback(GKTaskProtocol*) {}
};

// A task that knows its delegate (weakly) and can call it back on the main thread. uiNotify
// needs the task to be owned by a shared_ptr (as pushed tasks are); a task gone by then is skipped.
class GKTask : public GKTaskProtocol, public std::enable_shared_from_this<GKTask> {
public:
    void execute() override {}
    void uiNotify();
    std::shared_ptr<GKTaskDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<GKTaskDelegate>& delegate) { m_delegate = delegate; }

private:
    std::weak_ptr<GKTaskDelegate> m_delegate;
};

// One unit of work on the task queue: a task with its delegate, or a block.
class GKTaskOperation {
public:
    explicit GKTaskOperation(std::function<void()> block);
    GKTaskOperation(std::shared_ptr<GKTaskProtocol> task, std::shared_ptr<GKTaskDelegate> delegate);

    void main();
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

private:
    std::shared_ptr<GKTaskProtocol> m_task;
    std::shared_ptr<GKTaskDelegate> m_delegate; // held strongly while the operation lives
    std::function<void()> m_block;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
};

// Runs pushed work one operation at a time, in the order pushed.
class GKTaskManager {
public:
    GKTaskManager();
    ~GKTaskManager();

    bool pushTaskWithBlock(std::function<void()> block);
    bool pushTask(std::shared_ptr<GKTaskProtocol> task, std::shared_ptr<GKTaskDelegate> delegate);
    bool pushTaskWithTarget(QObject* target, const char* selector);
    // Cancels every operation not yet finished; a running one stops before its finished call.
    void shutdown();

private:
    bool push(std::shared_ptr<GKTaskOperation> operation);

    std::mutex m_mutex;
    std::vector<std::weak_ptr<GKTaskOperation>> m_operations;
    std::shared_ptr<GKTaskOperation> m_lastOperation;
    DispatchQueue::Owned m_queue;
};

} // namespace velune
