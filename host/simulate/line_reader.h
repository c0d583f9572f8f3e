// The fields of one netlist line, taken in turn, each fault at its place:
// what the netlist parser and the readers of its lines (measures.h) share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/netlist.h"
#include "host/simulate/parameters.h"
#include "host/simulate/tokens.h"

namespace rovesk::simulate {

enum class Sign { kPositive, kNotNegative, kAny };

// What a field holds, as a message says it: an owner ("the spring's") and
// the field ("second node"). The text is put together only for a message.
struct What {
    std::string_view owner;
    std::string_view field;
    std::string_view detail = {};  // " (a number or ...)" after the field

    std::string Text() const;
};

class LineReader {
  public:
    // `file` is what faults name. The parameters read the numbers; they
    // must outlive the reader.
    LineReader(Parameters& parameters, std::string file)
        : parameters_(parameters), file_(std::move(file)) {}

    const std::string& file() const noexcept { return file_; }
    void SetFile(std::string file) { file_ = std::move(file); }

    // Splits a line into its tokens; returns whether it holds any.
    bool Start(std::string_view line, std::uint32_t lineNumber);

    NetlistError Error(Position at, const std::string& message) const {
        return NetlistError(file_, at, message);
    }

    // The next field, which must be there.
    Token Take(const What& what);
    // The next field, if any, left where it is; Skip() takes it.
    std::optional<Token> Peek() const;
    void Skip() { ++next_; }
    // The field taken last.
    const Token& Last() const { return tokens_[next_ - 1]; }
    // The place just after the line's last field.
    Position end() const noexcept { return end_; }
    // The line must hold no further field.
    void End() const;

    // A number, or an expression in braces; `at`, when given, takes its
    // place.
    double Number(const What& what, Sign sign, Position* at = nullptr);

  private:
    Parameters& parameters_;
    std::string file_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    Position end_;
};

}  // namespace rovesk::simulate
