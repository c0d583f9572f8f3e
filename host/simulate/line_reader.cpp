/*
 * Walks the tokens of one line with the cursor next_: Start splits the line and rewinds, Take and
 * Number move on by one, and End refuses what is left. Start must come first for each line, since
 * the tokens and cursor stay until it replaces them. A missing field is reported at end_, a
 * surplus one or one of the wrong sign at its own token.
 */
#include "host/simulate/line_reader.h"

#include "host/simulate/text.h"

namespace rovesk::simulate {

std::string What::Text() const {
    std::string text(owner);
    text += owner.empty() ? "" : " ";
    text += field;
    text += detail;
    return text;
}

bool LineReader::Start(std::string_view line, std::uint32_t lineNumber) {
    Tokenize(line, lineNumber, tokens_);
    next_ = 0;
    // Returns before end_ is set, so after an empty line end() still gives an earlier place.
    if (tokens_.empty()) {
        return false;
    }
    const Token& last = tokens_.back();
    // A last token of 3 characters at column 7 puts the end at column 10.
    end_ = {lineNumber, last.at.column + static_cast<std::uint32_t>(last.text.size())};
    return true;
}

Token LineReader::Take(const What& what) {
    if (next_ == tokens_.size()) {
        throw Error(end_, "expected " + what.Text() + ", but the line ends");
    }
    return tokens_[next_++];
}

std::optional<Token> LineReader::Peek() const {
    return next_ == tokens_.size() ? std::nullopt : std::optional<Token>(tokens_[next_]);
}

void LineReader::End() const {
    if (next_ != tokens_.size()) {
        const Token& extra = tokens_[next_];
        throw Error(extra.at, "unexpected " + Quoted(extra.text) + ": the element is complete");
    }
}

double LineReader::Number(const What& what, Sign sign, Position* at) {
    const Token token = Take(what);
    const FieldValue read = parameters_.Read(token);
    if (!read) {
        throw Error(read.faultAt, "expected " + what.Text() + read.fault);
    }
    const double value = read.value;
    if ((sign == Sign::kPositive && !(value > 0.0)) ||
        (sign == Sign::kNotNegative && value < 0.0)) {
        throw Error(token.at,
                    "expected " + what.Text() +
                        (sign == Sign::kPositive ? " above zero" : " of zero or more") + ", got " +
                        Quoted(token.text) +
                        (token.text.starts_with('{') ? ", which is " + FormatValue(value) : ""));
    }
    if (at != nullptr) {
        *at = token.at;
    }
    return value;
}

}  // namespace rovesk::simulate
