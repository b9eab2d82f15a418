// A command is its use case. Every table entry is made by `entry<U>` from the use
// case's type U, a reading of the command's arguments and a shaping of its answer:
// the handler it makes calls U and nothing else, and what the entry says the
// command writes is read from U's type (usecases/use_case.h), so the two cannot
// disagree.
//
//   entry<usecases::SaveRecord>("save_record", Mode::Async, {"root", "record", "skipClearDraft"},
//                               save_record_args, record_answer)
//
// The reading takes the arguments in the order the command lists them (`Args`,
// and the `Context` when it needs one) and gives them back as a tuple, in the order
// of the use case's parameters. A first element `WorkspaceArg` names the workspace
// by its text; once every argument is taken the entry opens it
// (usecases::open_workspace) and hands the use case the opened workspace in its
// place: a command never opens a root itself. The shaping turns the use case's
// value into the answer: a Result's error rejects the call before it runs, and a
// Status (or nothing) is shaped from nothing (null_answer).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/command.h"
#include "usecases/workspace.h"

namespace tesselog::commands {

// The workspace a command acts on, as its argument gives it.
struct WorkspaceArg {
  std::string text;
};

// The workspace named by the argument `key`, a required text.
inline WorkspaceArg workspace_arg(const Args& a, std::string_view key = "root") {
  return {a.required<std::string>(key)};
}

// The reading of a command that takes only its workspace's `root`.
inline std::tuple<WorkspaceArg> root_only(const Args& a) { return {workspace_arg(a)}; }

// The readings that several command tables share: the workspace's `root` and one
// or two more arguments.
inline auto root_and_name(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("name")}; }
inline auto root_and_date(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("date")}; }
inline auto root_and_topic(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("topicNodeId")};
}
inline auto root_year_month(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::int32_t>("year"), a.required<std::int32_t>("month")};
}
inline auto rename_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("oldName"), a.required<std::string>("newName")};
}

// The reading of a command that takes no argument.
inline std::tuple<> no_args(const Args&) { return {}; }

// The answer of a use case that answers nothing: null.
inline Json null_answer() { return Json(nullptr); }

// The answer of a use case whose value is already the answer's JSON.
inline Json as_is(Json value) { return value; }

namespace entry_detail {

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<std::expected<T, Error>> : std::true_type {};

template <class T>
struct is_workspace_arg : std::false_type {};
template <>
struct is_workspace_arg<WorkspaceArg> : std::true_type {};

template <class Tuple>
constexpr bool opens_workspace() {
  if constexpr (std::tuple_size_v<Tuple> == 0) {
    return false;
  } else {
    return is_workspace_arg<std::remove_cvref_t<std::tuple_element_t<0, Tuple>>>::value;
  }
}

template <class Shaped>
Result<Json> shaped(Shaped&& answer) {
  if constexpr (std::same_as<std::remove_cvref_t<Shaped>, Result<Json>>) {
    return std::forward<Shaped>(answer);
  } else {
    return Json(std::forward<Shaped>(answer));
  }
}

template <class Shape, class R>
Result<Json> answer(const Shape& shape, R&& value) {
  using V = std::remove_cvref_t<R>;
  if constexpr (is_expected<V>::value) {
    if (!value) return fail(std::move(value.error()));
    if constexpr (std::is_void_v<typename V::value_type>) {
      return shaped(shape());
    } else {
      return shaped(shape(std::move(*value)));
    }
  } else {
    return shaped(shape(std::forward<R>(value)));
  }
}

// An argument read as a value is moved into the use case; one read as a
// reference (a store of the context) is passed on as it is.
template <class T>
using passed_t = std::conditional_t<std::is_reference_v<T>, T, T&&>;

// Calls the use case with the arguments as read, moved where it takes them by
// value, and shapes what it answers (a use case that answers nothing: shape()).
template <class U, class Shape, class... Front, class... Rest>
Result<Json> call(const Shape& shape, std::tuple<Rest...>& rest, Front&... front) {
  return std::apply(
      [&](Rest&... r) -> Result<Json> {
        auto invoke = [&]() -> decltype(auto) {
          if constexpr (std::is_invocable_v<const U&, Front&..., passed_t<Rest>...>) {
            return U{}(front..., static_cast<passed_t<Rest>>(r)...);
          } else {
            return U{}(front..., r...);
          }
        };
        if constexpr (std::is_void_v<decltype(invoke())>) {
          invoke();
          return shaped(shape());
        } else {
          return answer(shape, invoke());
        }
      },
      rest);
}

template <class Tuple, std::size_t... I>
auto tail(Tuple&& t, std::index_sequence<I...>) {
  return std::tuple<std::tuple_element_t<I + 1, std::remove_cvref_t<Tuple>>...>(
      std::move(std::get<I + 1>(t))...);
}

template <class U, class Parse, class Shape>
Result<Json> run(const Parse& parse, const Shape& shape, const Args& a, Context& ctx) {
  auto read = [&] {
    if constexpr (std::is_invocable_v<const Parse&, const Args&, Context&>) {
      return parse(a, ctx);
    } else {
      return parse(a);
    }
  }();
  using Read = decltype(read);
  if constexpr (opens_workspace<Read>()) {
    auto ws = usecases::open_workspace(std::get<0>(read).text, *ctx.disk, ctx.state);
    if (!ws) return fail(ws.error());
    auto rest = tail(std::move(read), std::make_index_sequence<std::tuple_size_v<Read> - 1>{});
    const usecases::Workspace& opened = *ws;
    return call<U>(shape, rest, opened);
  } else {
    return call<U>(shape, read);
  }
}

}  // namespace entry_detail

// The table entry of command `name`, built from use case U (see above).
template <usecases::UseCase U, class Parse, class Shape>
Command entry(std::string name, Mode mode, std::vector<std::string> keys, Parse parse, Shape shape) {
  Handler handler = [parse = std::move(parse), shape = std::move(shape)](const Args& a, Context& ctx) {
    return entry_detail::run<U>(parse, shape, a, ctx);
  };
  return Command(std::move(name), mode, std::move(keys), std::move(handler), std::type_identity<U>{});
}

}  // namespace tesselog::commands
