#include "pubdoc/event_stream.hpp"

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

Result<std::vector<Event>> read_event_stream(std::string_view json)
{
    // The reader checks the JSON grammar, UTF-8, trailing content and the depth; the event rules are ours.
    dom::parser parser;
    if (auto error = parser.allocate(json.size(), MAX_DEPTH))
        return fail(std::string(simdjson::error_message(error)));
    simdjson::padded_string padded(json);
    dom::element root;
    if (auto error = parser.parse(padded).get(root))
        return fail(std::string(simdjson::error_message(error)));
    dom::array array;
    if (root.get(array))
        return fail(std::string("the stream is not an array"));

    std::vector<Event> events;
    events.reserve(array.size());
    for (dom::element element : array) {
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
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace folio::pubdoc
