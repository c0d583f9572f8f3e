/*
 * Turns the text of a number field into a double, from a plain number or from an expression in
 * braces. The constructor collects the names on the param lines and ties the overrides to them.
 * Define then has to be called in the netlist's order, since an expression sees just the values
 * that earlier calls stored. Read returns a fault as text and position, which Define throws as a
 * netlist error. While Define reads an override, reading_ points at it, which changes the origin
 * of warnings and the position of faults.
 */
#include "host/simulate/parameters.h"

#include "host/nearest.h"
#include "host/simulate/expression.h"
#include "host/simulate/number.h"
#include "host/simulate/text.h"

namespace rovesk::simulate {

Parameters::Parameters(Netlist& netlist, std::string_view text,
                       std::span<const ParameterOverride> overrides)
    : netlist_(netlist), source_(netlist.file) {
    std::vector<std::string> all;
    for (const ParameterName& parameter : ParameterNames(text)) {
        // emplace keeps the first line of a name that is defined more than once; the repetition
        // itself is refused in Define.
        definedOn_.emplace(std::string(parameter.name), parameter.line);
        all.emplace_back(parameter.name);
    }
    for (const ParameterOverride& override : overrides) {
        if (!definedOn_.contains(override.name)) {
            const std::string nearest = host::NearestText(override.name, all, 1);
            throw UnknownParameterError(
                netlist.file, {},
                override.origin + ": the netlist has no parameter " + Quoted(override.name) +
                    (nearest.empty() ? ", and no param line" : "; " + nearest));
        }
        // The pointer goes into the caller's span, so the overrides must outlive this object.
        overrides_[override.name] = &override;  // the last one given
    }
}

void Parameters::Define(const Token& definition) {
    const std::string_view text = definition.text;
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    // Without '=' the name is the whole text and equals is npos, so this comes before the name is
    // judged and before equals + 1 is used, which would wrap to 0.
    if (equals == std::string_view::npos) {
        throw netlist_.Error(definition.at, "expected a parameter NAME=VALUE, got " + Quoted(text));
    }
    if (!IsParameterName(name)) {
        throw netlist_.Error(definition.at,
                             "expected a parameter's name (" + std::string(kNameRule) +
                                 ", a letter or '_' first, and no function's name or pi), got " +
                                 Quoted(name));
    }
    // values_ holds no positions, so the line of the first definition is looked up in the
    // netlist's list.
    if (values_.contains(name)) {
        for (const Parameter& parameter : netlist_.parameters) {
            if (parameter.name == name) {
                throw netlist_.Error(definition.at, "parameter " + Quoted(name) +
                                                        " is defined twice, first on line " +
                                                        std::to_string(parameter.at.line));
            }
        }
    }
    // The first '=' splits, and a later one belongs to the value. For a=5 at column 7, equals is 1
    // and the value stands at column 9.
    Token value{
        text.substr(equals + 1),
        {definition.at.line, definition.at.column + static_cast<std::uint32_t>(equals + 1)}};
    const auto override = overrides_.find(name);
    reading_ = override == overrides_.end() ? nullptr : override->second;
    if (reading_ != nullptr) {
        // The text on the param line is then not read at all, so it gives neither faults nor
        // warnings.
        value = {reading_->value, definition.at};
    }
    std::string what = "expected the value of parameter " + Quoted(name);
    if (reading_ != nullptr) {
        what += " (" + reading_->origin + ")";
    }
    if (value.text.empty()) {
        throw netlist_.Error(value.at, what + " after '=', as a number or {expression}");
    }
    const FieldValue read = Read(value);
    if (!read) {
        throw netlist_.Error(read.faultAt, what + read.fault);
    }
    // Stored only once the value has been read, so a parameter cannot use itself: in a={a+1} the
    // inner a is unknown.
    values_.emplace(name, read.value);
    names_.emplace_back(name);
    netlist_.parameters.push_back({std::string(name), read.value, definition.at,
                                   reading_ != nullptr ? reading_->origin : ""});
    // Fields read from here on are warned about under source_ and their own line again.
    reading_ = nullptr;
}

FieldValue Parameters::Read(const Token& token) {
    return token.text.starts_with('{') ? ReadExpression(token) : ReadNumberField(token);
}

FieldValue Parameters::ReadNumberField(const Token& token) {
    const NumberReading reading = ReadNumber(token.text);
    if (!reading) {
        return {0.0, NumberFaultText(reading, token.text), token.at};
    }
    NoteSlip(token.text, reading.value, token.at.line);
    return {reading.value, {}, {}};
}

FieldValue Parameters::ReadExpression(const Token& token) {
    const std::string_view text = token.text;
    const std::string got = ", got " + Quoted(text) + ": ";
    // The size check keeps size() - 2 below from wrapping. The fault stands just past the text:
    // ‹{m*2› at column 10 gives column 14.
    if (text.size() < 2 || !text.ends_with('}')) {
        return {0.0,
                got + "expected '}' to close the expression",
                {token.at.line, token.at.column + static_cast<std::uint32_t>(text.size())}};
    }
    const ExpressionValue value = Evaluate(
        text.substr(1, text.size() - 2),
        [this](std::string_view name) {
            const auto found = values_.find(name);
            return found == values_.end() ? std::nullopt : std::optional<double>(found->second);
        },
        [&](std::string_view number, std::size_t) {
            // Numbers inside the braces are checked for slips like plain ones; their offset is not
            // needed, as a warning carries only a line.
            NoteSlip(number, ReadNumber(number).value, token.at.line);
        });
    if (!value.fault) {
        return {value.value, {}, {}};
    }
    std::string message = value.fault->message;
    // A name found on some param line is reported as used too early, with that line. Otherwise the
    // hint comes from names_, which holds only parameters that could be used here.
    if (const std::string& name = value.fault->unknownName; !name.empty()) {
        const auto later = definedOn_.find(name);
        const std::string nearest = host::NearestText(name, names_, 1);
        message += later != definedOn_.end()
                       ? " before its definition on line " + std::to_string(later->second)
                   : nearest.empty() ? ""
                                     : "; " + nearest;
    }
    // An override's text stands on no line: its faults are the definition's.
    const Position at =
        reading_ != nullptr
            ? token.at
            : Position{token.at.line,
                       token.at.column + static_cast<std::uint32_t>(1 + value.fault->offset)};
    // The 1 in the column steps over the opening brace: a token at column 10 with a fault at
    // offset 2 gives column 13.
    return {0.0, got + message, at};
}

// An override stands on no line of the netlist, so its warning has its origin as the file and 0 as
// the line.
void Parameters::NoteSlip(std::string_view number, double value, std::uint32_t line) {
    if (std::optional<Slip> slip = NumberSlip(number, value)) {
        netlist_.warnings.Add({slip->kind, reading_ != nullptr ? reading_->origin : source_,
                               reading_ != nullptr ? 0 : line, std::move(slip->text)});
    }
}

}  // namespace rovesk::simulate
