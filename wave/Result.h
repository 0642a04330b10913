#pragma once

// The one shape of a core call's outcome: a value, or a failure with its reason. Load, the
// writers (pieces, atomic files, labels, manifests, CUE sheets), label reading and shaping all
// give it; the core shows nothing and throws nothing across its interface, and the caller tells
// the user the reason after the call has returned. Standard C++ only, so every layer of the core
// (wave/, detect/, edit/) and both programs include it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

// What kind of failure it was, for callers that act on more than the reason's words.
enum class FailureKind
{
    Refused,      // the input was read and refused for a fault of its own (a damaged header, a
                  // bad line, a format that cannot be written); reason says which
    CouldNotOpen, // the input could not be opened as a file; nothing changed
    Cancelled,    // the caller asked to stop; nothing changed and nothing is left on disk
    System,       // a system call or a library failed (a full disk, a folder that cannot be
                  // used); errorNumber holds the errno where there is one; says nothing of the
                  // input, which may be sound
};

// Why a call failed, in words a user understands (the system's error text such as "No space left
// on device", or a reason of our own such as "would overwrite the input").
struct Failure
{
    std::string reason;
    int errorNumber = 0; // the errno behind reason when a system call failed, else 0
    FailureKind kind = FailureKind::Refused;

    bool operator==(const Failure &) const = default;

    // A failure of a system call: reason with its errno.
    static Failure FromSystem(std::string why, int systemError)
    {
        return {std::move(why), systemError, FailureKind::System};
    }
};

// A value of type T, or the Failure that stands in its place.
template<typename T> class Result
{
public:
    Result(T value)
        : outcome(std::in_place_index<0>, std::move(value))
    {}
    Result(Failure failure)
        : outcome(std::in_place_index<1>, std::move(failure))
    {}

    bool Ok() const { return outcome.index() == 0; }
    explicit operator bool() const { return Ok(); }
    // Whether it failed, and in the way kind says.
    bool Failed(FailureKind kind) const { return !Ok() && Error().kind == kind; }

    // The value; only when Ok().
    const T &Value() const & { return std::get<0>(outcome); }
    T &Value() & { return std::get<0>(outcome); }
    T &&Value() && { return std::get<0>(std::move(outcome)); }
    const T *operator->() const { return &Value(); }
    T *operator->() { return &Value(); }

    // The failure; only when !Ok().
    const Failure &Error() const { return std::get<1>(outcome); }

    // The failure's reason and errno; empty and 0 when Ok().
    const std::string &Reason() const { return Ok() ? NoReason() : Error().reason; }
    int ErrorNumber() const { return Ok() ? 0 : Error().errorNumber; }

private:
    static const std::string &NoReason()
    {
        static const std::string none;
        return none;
    }

    std::variant<T, Failure> outcome;
};

// The outcome of a call that gives nothing but success (a write): done, or a Failure.
template<> class Result<void>
{
public:
    Result(Failure why)
        : failure(std::move(why))
    {}
    // Success. There is no default: a result nobody set must not read as done.
    static Result Done() { return Result(); }

    bool Ok() const { return !failure.has_value(); }
    explicit operator bool() const { return Ok(); }
    // Whether it failed, and in the way kind says.
    bool Failed(FailureKind kind) const { return !Ok() && Error().kind == kind; }

    // The failure; only when !Ok().
    const Failure &Error() const { return *failure; }

    // The failure's reason and errno; empty and 0 when Ok().
    const std::string &Reason() const { return Ok() ? NoReason() : failure->reason; }
    int ErrorNumber() const { return Ok() ? 0 : failure->errorNumber; }

private:
    Result() = default;

    static const std::string &NoReason()
    {
        static const std::string none;
        return none;
    }

    std::optional<Failure> failure;
};
