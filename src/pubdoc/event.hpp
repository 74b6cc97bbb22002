#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folio::pubdoc {

class Value;

// The property list of one recorded drawing call: property name to value. Members are kept ordered by name,
// each name once; setting a name that is already present replaces its value (the later value wins).
class PropMap {
public:
    using Entry = std::pair<std::string, Value>;

    PropMap() = default;

    // Builds a map from entries in any order; when a name repeats, the entry that comes later wins.
    static PropMap from_entries(std::vector<Entry> entries);

    // The value stored under `name`, or null when there is none. The pointer lives as long as the map is unchanged.
    const Value* find(std::string_view name) const;
    void set(std::string name, Value value);

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    friend bool operator==(const PropMap&, const PropMap&);

private:
    std::vector<Entry> m_entries; // sorted by name, names unique
};

// One value of a property list, kept as the JSON value it was read from. Readers only ever take strings and
// lists of property lists out of it; the other kinds exist so that nothing is lost.
class Value {
public:
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    using Array = std::vector<Value>;
    using Storage = std::variant<Null, bool, double, std::string, Array, PropMap>;

    Value() = default;
    Value(std::string text)
        : m_storage(std::move(text))
    {
    }
    Value(const char* text)
        : m_storage(std::string(text))
    {
    }
    Value(bool b)
        : m_storage(b)
    {
    }
    Value(double n)
        : m_storage(n)
    {
    }
    Value(Array items)
        : m_storage(std::move(items))
    {
    }
    Value(PropMap object)
        : m_storage(std::move(object))
    {
    }

    bool is_null() const { return std::holds_alternative<Null>(m_storage); }
    const std::string* string() const { return std::get_if<std::string>(&m_storage); }
    const Array* array() const { return std::get_if<Array>(&m_storage); }
    const PropMap* object() const { return std::get_if<PropMap>(&m_storage); }
    const Storage& storage() const { return m_storage; }

    friend bool operator==(const Value&, const Value&) = default;

private:
    Storage m_storage;
};

// One recorded drawing call of the parser: its name, its property list (empty when it had none) and, for
// insertText only, its text.
struct Event {
    std::string e;
    PropMap p;
    std::optional<std::string> t;

    friend bool operator==(const Event&, const Event&) = default;
};

inline bool operator==(const PropMap& a, const PropMap& b)
{
    return a.m_entries == b.m_entries;
}

} // namespace folio::pubdoc
