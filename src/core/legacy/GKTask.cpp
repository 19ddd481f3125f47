/*
 * Runs tasks and blocks in push order on a serial queue and reports a task's start and end to its
 * delegate there. A push wraps the work in a GKTaskOperation whose owner is the queued closure;
 * the manager's list refers to it weakly, just to reach it for cancelling. uiNotify is the way
 * back to the main thread.
 */
#include "core/legacy/GKTask.h"

#include "core/MainQueue.h"

#include <algorithm>

namespace velune {

void GKTask::uiNotify()
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    // The closure holds the delegate strongly so it outlives the hop, but the task weakly, so a
    // waiting callback does not prolong the task's life.
    MainQueue::async([delegate, self = weak_from_this()] {
        if (auto task = self.lock())
            delegate->didGKTaskAsyncUICallback(task.get());
    });
}

GKTaskOperation::GKTaskOperation(std::function<void()> block) : m_block(std::move(block)) {}

GKTaskOperation::GKTaskOperation(std::shared_ptr<GKTaskProtocol> task, std::shared_ptr<GKTaskDelegate> delegate)
    : m_task(std::move(task)), m_delegate(std::move(delegate))
{
    // Done before the operation is queued, so execute() can already call uiNotify. It reads the
    // members because the parameters have been moved from.
    if (auto* gkTask = dynamic_cast<GKTask*>(m_task.get()))
        gkTask->setDelegate(m_delegate);
}

void GKTaskOperation::main()
{
    // Sets m_finished on each way out, so a cancelled or refused operation also counts as
    // finished.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = true; }
    } done{m_finished};
    if (m_cancelled)
        return;
    if (m_delegate && !m_delegate->didGKTaskStarted(m_task.get()))
        return;
    if (m_task)
        m_task->execute();
    else if (m_block)
        m_block();
    // cancel() cannot interrupt execute(); a delegate told of the start may therefore hear no end.
    if (m_cancelled)
        return;
    if (m_delegate)
        m_delegate->didGKTaskFinished(m_task.get());
}

GKTaskManager::GKTaskManager() : m_queue(DispatchQueue::make(QStringLiteral("velune.legacy.tasks"))) {}

GKTaskManager::~GKTaskManager()
{
    shutdown();
    m_queue.reset(); // let go: it drains the cancelled operations without the caller waiting
}

bool GKTaskManager::pushTaskWithBlock(std::function<void()> block)
{
    if (!block)
        return false;
    return push(std::make_shared<GKTaskOperation>(std::move(block)));
}

bool GKTaskManager::pushTask(std::shared_ptr<GKTaskProtocol> task, std::shared_ptr<GKTaskDelegate> delegate)
{
    if (!task)
        return false;
    return push(std::make_shared<GKTaskOperation>(std::move(task), std::move(delegate)));
}

bool GKTaskManager::pushTaskWithTarget(QObject*, const char*)
{
    std::lock_guard lock(m_mutex);
    return true;
}

bool GKTaskManager::push(std::shared_ptr<GKTaskOperation> operation)
{
    // One lock spans the list and the enqueueing, so concurrent pushes enter both in the same
    // order.
    std::lock_guard lock(m_mutex);
    // The serial queue runs operations in the order pushed: each new one after the last.
    m_operations.erase(std::remove_if(m_operations.begin(), m_operations.end(),
                                      [](const auto& weak) { return weak.expired(); }),
                       m_operations.end());
    m_operations.push_back(operation);
    m_lastOperation = operation;
    m_queue->async([operation] { operation->main(); });
    return true;
}

void GKTaskManager::shutdown()
{
    std::lock_guard lock(m_mutex);
    for (const auto& weak : m_operations)
        if (auto operation = weak.lock())
            operation->cancel();
}

} // namespace velune
