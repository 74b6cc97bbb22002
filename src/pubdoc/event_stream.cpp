#include "pubdoc/event_stream.hpp"

#include <algorithm>
#include <simdjson.h>

namespace folio::pubdoc {

namespace {

    constexpr std::size_t MAX_DEPTH = 128;

    namespace dom = simdjson::dom;

    Value to_value(dom::element element);

    PropMap to_prop_map(dom::object object)
    {
        std::vector<PropMap::Entry> entries;
        entries.reserve(object.size());
        for (dom::key_value_pair member : object)
            entries.emplace_back(std::string(member.key), to_value(member.value));
        return PropMap::from_entries(std::move(entries));
    }

    // Nesting is bounded by the reader's depth limit, so the recursion is too.
    Value to_value(dom::element element)
    {
        switch (element.type()) {
        case dom::element_type::STRING:
            return Value(std::string(element.get_string().value_unsafe()));
        case dom::element_type::ARRAY: {
            dom::array array = element.get_array().value_unsafe();
            Value::Array items;
            items.reserve(array.size());
            for (dom::element item : array)
                items.push_back(to_value(item));
            return Value(std::move(items));
        }
        case dom::element_type::OBJECT:
            return Value(to_prop_map(element.get_object().value_unsafe()));
        case dom::element_type::INT64:
            return Value(static_cast<double>(element.get_int64().value_unsafe()));
        case dom::element_type::UINT64:
            return Value(static_cast<double>(element.get_uint64().value_unsafe()));
        case dom::element_type::DOUBLE:
            return Value(element.get_double().value_unsafe());
        case dom::element_type::BOOL:
            return Value(element.get_bool().value_unsafe());
        case dom::element_type::NULL_VALUE:
            break;
        }
        return Value();
    }

} // namespace

namespace {

    bool is_json_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    std::size_t skip_space(std::string_view json, std::size_t at)
    {
        while (at < json.size() && is_json_space(json[at]))
            ++at;
        return at;
    }

    // Where the object or array that starts at `start` ends (one past its closing bracket), or npos when the text
    // ends first. Only strings and bracket depth are followed; the reader checks the grammar of what is found.
    std::size_t value_end(std::string_view json, std::size_t start)
    {
        std::size_t depth = 0;
        bool in_string = false;
        for (std::size_t at = start; at < json.size(); ++at) {
            const char c = json[at];
            if (in_string) {
                if (c == '\\')
                    ++at;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return at + 1;
            }
        }
        return std::string_view::npos;
    }

    Result<Event> read_event(dom::element element)
    {
        dom::object object;
        if (element.get(object))
            return fail(std::string("an event is not an object"));
        Event event;
        bool has_e = false, has_p = false, has_t = false;
        for (dom::key_value_pair member : object) {
            if (member.key == "e") {
                std::string_view name;
                if (has_e || member.value.get(name))
                    return fail(std::string("an event has a repeated or non-text \"e\""));
                has_e = true;
                event.e.assign(name);
            } else if (member.key == "p") {
                dom::object props;
                if (has_p || member.value.get(props))
                    return fail(std::string("an event has a repeated or non-object \"p\""));
                has_p = true;
                event.p = to_prop_map(props);
            } else if (member.key == "t") {
                if (has_t)
                    return fail(std::string("an event has a repeated \"t\""));
                has_t = true;
                std::string_view text;
                if (member.value.is_null())
                    continue;
                if (member.value.get(text))
                    return fail(std::string("an event has a non-text \"t\""));
                event.t.emplace(text);
            }
        }
        if (!has_e)
            return fail(std::string("an event has no \"e\""));
        return event;
    }

} // namespace

Result<std::vector<Event>> read_event_stream(std::string_view json)
{
    // The stream is read one event at a time, so that the reader's working memory (about fourteen bytes for each
    // byte it reads) follows the largest event, not the whole stream. The reader checks the JSON grammar, UTF-8 and
    // the depth of each event; the array around them and the event rules are ours. The array is one level of the
    // depth limit.
    dom::parser parser;
    if (auto error = parser.allocate(std::min<std::size_t>(json.size(), std::size_t(1) << 16), MAX_DEPTH - 1))
        return fail(std::string(simdjson::error_message(error)));
    std::size_t at = skip_space(json, 0);
    if (at == json.size() || json[at] != '[')
        return fail(std::string("the stream is not an array"));
    at = skip_space(json, at + 1);
    std::vector<Event> events;
    bool closed = at < json.size() && json[at] == ']';
    while (!closed) {
        if (at == json.size() || json[at] != '{')
            return fail(std::string("an event is not an object"));
        const std::size_t end = value_end(json, at);
        if (end == std::string_view::npos)
            return fail(std::string("the stream ends inside an event"));
        // The reader may look up to its padding past the event; the rest of the stream is that padding where it
        // is long enough, otherwise the event is copied.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data() + at);
        const bool padded = json.size() - end >= simdjson::SIMDJSON_PADDING;
        dom::element element;
        if (auto error = parser.parse(bytes, end - at, !padded).get(element))
            return fail(std::string(simdjson::error_message(error)));
        auto event = read_event(element);
        if (!event)
            return fail(std::move(event.error()));
        events.push_back(std::move(*event));
        at = skip_space(json, end);
        if (at < json.size() && json[at] == ',')
            at = skip_space(json, at + 1);
        else if (at < json.size() && json[at] == ']')
            closed = true;
        else
            return fail(std::string("the events are not separated by commas"));
    }
    if (skip_space(json, at + 1) != json.size())
        return fail(std::string("the stream goes on after its array"));
    return events;
}

} // namespace folio::pubdoc
