// The family's parser for typed answers and for numbers with a unit prefix.
//
// A text is either a one-character answer (Q/q quit, ? help, J/Y/j/y yes,
// N/n no, followed by nothing but spaces) or a number: an optional sign
// anywhere before the suffix, digits with at most one decimal point or comma,
// and at the end either an exponent introduced by E/e or one of the unit
// prefixes K/k (1e3), M/m (1e-3), U/u (1e-6), N/n (1e-9), P/p (1e-12).
// Only 0x20 counts as a space; spaces between the parts are skipped.
//
// The parser keeps its outcome in the one static record parseResult. It
// allocates nothing, uses no locale and does not copy the text. It is not
// reentrant: a parse and the reading of its outcome belong to one thread, and
// two parses must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

// The outcome of the last parse. Fields are 0 or 1 unless stated otherwise.
struct ParseResult {
    std::int32_t nonBlank;  // 0x00: a character other than a space was scanned
    std::int32_t valid;     // 0x04: the text is a number, held by the values below
    std::int32_t isQuit;    // 0x08: the answer Q or q
    std::int32_t isHelp;    // 0x0C: the answer ?
    std::int32_t isYes;     // 0x10: the answer J, Y, j or y
    std::int32_t isNo;      // 0x14: the answer N or n
    // 0x18: floatValue truncated toward zero; 0 when the text has a decimal
    // separator or floatValue lies outside -32768 to 32767.
    std::int32_t intValue;
    // 0x1C: the number rounded to float; 0 when its decimal scale (the exponent
    // in scientific notation plus one) lies outside -37 to 38.
    float floatValue;
    double doubleValue;  // 0x20: the number
};

static_assert(offsetof(ParseResult, nonBlank) == 0x00);
static_assert(offsetof(ParseResult, valid) == 0x04);
static_assert(offsetof(ParseResult, isQuit) == 0x08);
static_assert(offsetof(ParseResult, isHelp) == 0x0C);
static_assert(offsetof(ParseResult, isYes) == 0x10);
static_assert(offsetof(ParseResult, isNo) == 0x14);
static_assert(offsetof(ParseResult, intValue) == 0x18);
static_assert(offsetof(ParseResult, floatValue) == 0x1C);
static_assert(offsetof(ParseResult, doubleValue) == 0x20);
static_assert(sizeof(ParseResult) == 0x28);

// The one parse record, read-only for everyone but ParseText, its only writer.
// Zero in every field at load (constant-initialised: no code runs at load).
// It holds the outcome of the last parse until the next one; nothing hands out
// a copy, so a caller reads the fields it needs before it parses again.
extern const ParseResult& parseResult;

// Parses the zero-terminated text into parseResult; the text is only read, and
// only during the call. Scans at most the first 127 characters for the number
// (an exponent or a prefix's trailing spaces are read to the end).
//   - null text: nonBlank, valid and the three values become 0; the answer
//     flags keep what the previous parse left.
//   - blank text (empty, or only spaces among the scanned characters):
//     nonBlank 0, valid 0, values 0.
//   - rejected text: nonBlank 1, valid 0, values 0; an answer flag is 1 only
//     when the text is that answer character followed by nothing but spaces.
//   - number: valid 1. A decimal scale outside -308 to 308 rejects the text, and
//     so does an exponent that does not fit a signed 32-bit integer.
void ParseText(const char* text);

// ParseText(text), then 1 if parseResult.valid is non-zero, else 0. The whole
// outcome is in parseResult as after ParseText.
std::int32_t ParseNumber(const char* text);
