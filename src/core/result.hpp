#pragma once

#include <string>
#include <tl/expected.hpp>

namespace folio {

// Failures are values. One alias so that a later move to std::expected is one line.
template <class T, class E = std::string>
using Result = tl::expected<T, E>;

template <class E>
using Failure = tl::unexpected<E>;

template <class E>
Failure<std::decay_t<E>> fail(E&& error)
{
    return tl::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

} // namespace folio
