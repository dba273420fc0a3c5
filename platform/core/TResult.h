// The result of a step that can fail at an I/O boundary (a file, a device, a
// server, a child process): a value, or the text that says why there is none.
// Callers decide how to show the text; nothing here throws.
//
//   TResult<QByteArray> ReadAll(const QString &file);
//   if (auto r = ReadAll(f); !r) ShowError(r.Error()); else Use(*r);
//   return TFailure{QStringLiteral("无法读取")};   // from any TResult<T>
#pragma once

#include <QString>
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

// Why a step failed, in words for the user or the log.
struct TFailure {
  QString Error;
};

template <class T = void> class [[nodiscard]] TResult {
  static_assert(!std::is_same_v<std::decay_t<T>, TFailure>, "a failure is not a value");

public:
  TResult(const T &value) : m_v(std::in_place_index<0>, value) {}
  TResult(T &&value) : m_v(std::in_place_index<0>, std::move(value)) {}
  TResult(TFailure failure) : m_v(std::in_place_index<1>, std::move(failure)) {}

  bool Ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return Ok(); }

  const T &Value() const & {
    assert(Ok());
    return std::get<0>(m_v);
  }
  T &Value() & {
    assert(Ok());
    return std::get<0>(m_v);
  }
  T &&Value() && {
    assert(Ok());
    return std::get<0>(std::move(m_v));
  }
  const T &operator*() const & { return Value(); }
  T &operator*() & { return Value(); }
  const T *operator->() const { return &Value(); }
  T *operator->() { return &Value(); }
  // The value, or fallback after a failure.
  T ValueOr(T fallback) const & { return Ok() ? std::get<0>(m_v) : std::move(fallback); }

  // Empty after success.
  QString Error() const { return Ok() ? QString() : std::get<1>(m_v).Error; }

private:
  std::variant<T, TFailure> m_v;
};

// A step with nothing to hand back but whether it worked.
template <> class [[nodiscard]] TResult<void> {
public:
  TResult() = default; // success
  TResult(TFailure failure) : m_failed(true), m_error(std::move(failure.Error)) {}

  bool Ok() const { return !m_failed; }
  explicit operator bool() const { return Ok(); }
  QString Error() const { return m_error; }

private:
  bool m_failed = false;
  QString m_error;
};

using TStatus = TResult<void>;
