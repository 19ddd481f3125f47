/*
 * Keeps entries in a list ordered from most to least recently used, with a hash from key to list
 * position. Inserting or fetching an entry puts it at the front, and inserting then drops entries
 * from the back until both limits hold. The list, the index and the cost sum change together under
 * one mutex.
 */
#pragma once

#include <QHash>

#include <list>
#include <mutex>
#include <optional>

namespace velune {

// A thread-safe cache bounded by entry count and total cost; the least recently used entries
// go first when a bound is passed.
template <typename Key, typename Value>
class EvictingCache {
public:
    EvictingCache(int countLimit, int totalCostLimit) : m_countLimit(countLimit), m_costLimit(totalCostLimit) {}

    void insert(const Key& key, const Value& value, int cost)
    {
        std::lock_guard lock(m_mutex);
        // An older entry under the same key goes first, or its cost would be counted twice.
        removeLocked(key);
        m_order.push_front({key, value, cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        // An entry dearer than the cost limit pushes out the others and then itself.
        while (!m_order.empty() && (int(m_order.size()) > m_countLimit || m_totalCost > m_costLimit))
            removeLocked(m_order.back().key);
    }

    std::optional<Value> object(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return std::nullopt;
        // Relinks the node without moving it, so the iterator in the index stays valid.
        m_order.splice(m_order.begin(), m_order, it.value()); // now the most recently used
        return m_order.front().value;
    }

    bool contains(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        return m_index.contains(key);
    }

    void removeAll()
    {
        std::lock_guard lock(m_mutex);
        m_order.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    int count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_order.size());
    }

    int totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_totalCost;
    }

private:
    struct Entry {
        Key key;
        Value value;
        int cost;
    };

    // The caller holds m_mutex, which is not recursive. key may refer into the entry itself, as in
    // insert's loop, so it must not be read after m_order.erase.
    void removeLocked(const Key& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_totalCost -= it.value()->cost;
        m_order.erase(it.value());
        m_index.erase(it);
    }

    const int m_countLimit;
    const int m_costLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order;
    QHash<Key, typename std::list<Entry>::iterator> m_index;
    int m_totalCost = 0;
};

} // namespace velune
