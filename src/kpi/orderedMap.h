#pragma once
// A map that remembers the order in which keys were first inserted.
//
// Style maps, data maps, scale maps and Gantt entity maps are walked in insertion
// order (groups are found in map order, legends list KPIs in the order they came).
// Lookups go through a hash index; erase is linear, which suits the small maps
// (tens to a few hundred keys) this is used for.
#include <QHash>
#include <QString>
#include <stdexcept>
#include <utility>
#include <vector>

template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear()
    {
        items_.clear();
        index_.clear();
    }
    void reserve(size_t n) { items_.reserve(n); }

    bool contains(const K& key) const { return index_.contains(key); }
    size_t count(const K& key) const { return index_.contains(key) ? 1 : 0; }

    iterator find(const K& key)
    {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? items_.end() : items_.begin() + *it;
    }
    const_iterator find(const K& key) const
    {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? items_.end() : items_.begin() + *it;
    }

    // Pointer to the value, or nullptr.
    V* get(const K& key)
    {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &items_[*it].second;
    }
    const V* get(const K& key) const
    {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &items_[*it].second;
    }

    V& at(const K& key)
    {
        V* v = get(key);
        if (!v)
            throw std::out_of_range("OrderedMap: key not found");
        return *v;
    }
    const V& at(const K& key) const
    {
        const V* v = get(key);
        if (!v)
            throw std::out_of_range("OrderedMap: key not found");
        return *v;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key)
    {
        auto it = index_.constFind(key);
        if (it != index_.constEnd())
            return items_[*it].second;
        index_.insert(key, static_cast<int>(items_.size()));
        items_.emplace_back(key, V{});
        return items_.back().second;
    }

    // Sets the value; a new key goes to the end, an existing key keeps its place.
    V& set(const K& key, V value)
    {
        V& slot = (*this)[key];
        slot = std::move(value);
        return slot;
    }

    bool erase(const K& key)
    {
        auto it = index_.find(key);
        if (it == index_.end())
            return false;
        const int pos = *it;
        index_.erase(it);
        items_.erase(items_.begin() + pos);
        for (auto i = index_.begin(); i != index_.end(); ++i)
            if (*i > pos)
                --*i;
        return true;
    }

    std::vector<K> keys() const
    {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& kv : items_)
            out.push_back(kv.first);
        return out;
    }

private:
    std::vector<value_type> items_;
    QHash<K, int> index_;
};
