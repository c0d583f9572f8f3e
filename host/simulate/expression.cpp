/*
 * Computes an expression's value in a single pass over its text, with no tree built in between.
 * Evaluate makes an Evaluator for the one text, and Whole starts a chain in which Expression calls
 * Term, Term calls Factor, then Power, then Atom; the later a method stands in the chain, the
 * tighter its operators bind. All of them share the cursor at_, which each leaves after what it
 * has read. A parenthesis, a function's argument, a sign or an exponent leads back up the chain.
 * Evaluate turns a thrown Fault into the fault of the value it returns.
 */
#include "host/simulate/expression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/simulate/number.h"
#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

// Deeper nesting is refused, so that no text can exhaust the stack.
constexpr std::size_t kMaxDepth = 100;

struct Function {
    std::string_view name;
    double (*apply)(double);  // of one argument; null for min and max
};

// Name looks a function up here and Call applies it. A further entry with a null pointer would be
// computed as max, since Call tells only "min" apart, and the list of functions in Name's message
// is written by hand.
constexpr std::array<Function, 10> kFunctions{{
    {"sqrt", [](double x) { return std::sqrt(x); }},
    {"exp", [](double x) { return std::exp(x); }},
    {"log", [](double x) { return std::log(x); }},
    {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},
    {"tan", [](double x) { return std::tan(x); }},
    {"atan", [](double x) { return std::atan(x); }},
    {"abs", [](double x) { return std::abs(x); }},
    {"min", nullptr},
    {"max", nullptr},
}};

constexpr std::string_view kPi = "pi";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || IsDigit(c);
}

bool IsPrefix(char c) {
    return std::string_view("kKmMuUnNpP").find(c) != std::string_view::npos;
}

// Evaluate catches this type alone, so whatever else the callbacks throw passes through to the
// caller.
struct Fault {
    ExpressionFault fault;
};

// Recursive descent over the grammar of expression.h, evaluating as it
// goes; a fault is thrown as a Fault and ends the evaluation.
class Evaluator {
  public:
    Evaluator(std::string_view text, const ParameterValue& parameter,
              const NumberWritten& numberWritten)
        : text_(text), parameter_(parameter), numberWritten_(numberWritten) {}

    // Expression returns at the first character it cannot use, so what is left must be checked
    // here: "2 3" evaluates to 2 and then faults at offset 2.
    double Whole() {
        const double value = Expression();
        Skip();
        if (at_ < text_.size()) {
            Throw(at_, text_[at_] == ')' ? "a ')' without its '('"
                                         : "unexpected " + Quoted(text_.substr(at_, 1)) +
                                               ": expected an operator or the end");
        }
        return value;
    }

  private:
    [[noreturn]] void Throw(std::size_t offset, std::string message, std::string name = {}) const {
        throw Fault{{offset, std::move(message), std::move(name)}};
    }

    void Skip() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Takes `c` when it comes next.
    bool Take(char c) {
        Skip();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // A result must be finite; `what` says what gave it.
    double Finite(double value, std::size_t offset, const std::string& what) const {
        if (!std::isfinite(value)) {
            Throw(offset, what + " gives " + FormatValue(value) +
                              ", beyond the doubles (1.797e308 in magnitude)");
        }
        return value;
    }

    // The loop folds from the left: 8-3-2 is (8-3)-2 = 3.
    double Expression() {
        double value = Term();
        for (;;) {
            Skip();
            // Taken after the spaces, so that a fault points at the operator itself.
            const std::size_t op = at_;
            if (Take('+')) {
                value = Finite(value + Term(), op, "the sum");
            } else if (Take('-')) {
                value = Finite(value - Term(), op, "the difference");
            } else {
                return value;
            }
        }
    }

    double Term() {
        double value = Factor();
        for (;;) {
            Skip();
            const std::size_t op = at_;
            if (Take('*')) {
                value = Finite(value * Factor(), op, "the product");
            } else if (Take('/')) {
                const double divisor = Factor();
                // Also true for -0.0. Caught before dividing, so that the message names the cause
                // and not an infinite or NaN quotient.
                if (divisor == 0.0) {
                    Throw(op, "divides by zero");
                }
                value = Finite(value / divisor, op, "the quotient");
            } else {
                return value;
            }
        }
    }

    // Every way back into the grammar passes here, so the depth is counted
    // here alone.
    double Factor() {
        // The destructor lowers the count on every way out, thrown faults included, so depth_ is
        // the number of Factor calls now open and not their total: a long sum stays shallow, while
        // 99 parentheses around a number reach 100 and one more is refused.
        struct Deeper {
            std::size_t& depth;
            ~Deeper() { --depth; }
        } deeper{++depth_};
        if (depth_ > kMaxDepth) {
            Throw(at_, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        // The sign applies to all that the inner Factor reads, a power included, so a base is
        // negative only when it comes from parentheses, a name or a call: -8^(1/3) is -(8^(1/3)),
        // while (-8)^(1/3) is a fault in Power.
        if (Take('-')) {
            return -Factor();
        }
        if (Take('+')) {
            return Factor();
        }
        return Power();
    }

    double Power() {
        const double base = Atom();
        Skip();
        const std::size_t op = at_;
        if (!Take('^')) {
            return base;
        }
        // Factor and not Atom, so that the exponent may have a sign or a power of its own: in
        // 2^3^2 this call returns 9 and the result is 512.
        const double exponent = Factor();
        if (base < 0.0 && std::trunc(exponent) != exponent) {
            Throw(op, "a negative number, " + FormatValue(base) +
                          ", to a power that is not whole, " + FormatValue(exponent));
        }
        // std::pow would give an infinity here; 0^0 passes and gives 1.
        if (base == 0.0 && exponent < 0.0) {
            Throw(op, "zero to a negative power divides by zero");
        }
        return Finite(std::pow(base, exponent), op, "the power");
    }

    double Atom() {
        Skip();
        if (at_ == text_.size()) {
            Throw(at_, "expected a number, a name or '(', but the expression ends");
        }
        const std::size_t start = at_;
        const char c = text_[at_];
        if (Take('(')) {
            const double value = Expression();
            if (!Take(')')) {
                Throw(at_, "expected ')' to close the '(' at " + std::to_string(start + 1));
            }
            return value;
        }
        if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) {
            return Number();
        }
        if (IsNameStart(c)) {
            return Name();
        }
        Throw(at_, "expected a number, a name or '(', got " + Quoted(text_.substr(at_, 1)));
    }

    // Digits with at most one point, then an exponent or one prefix.
    double Number() {
        const std::size_t start = at_;
        bool point = false;
        while (at_ < text_.size() && (IsDigit(text_[at_]) || (text_[at_] == '.' && !point))) {
            point = point || text_[at_] == '.';
            ++at_;
        }
        // An 'e' starts an exponent only with a digit after it and its optional sign. Otherwise
        // at_ stays before the 'e', and the comparison with end below refuses the word: for "2e"
        // at_ is 1 and end is 2.
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t digit = at_ + 1;
            if (digit < text_.size() && (text_[digit] == '+' || text_[digit] == '-')) {
                ++digit;
            }
            if (digit < text_.size() && IsDigit(text_[digit])) {
                at_ = digit;
                while (at_ < text_.size() && IsDigit(text_[at_])) {
                    ++at_;
                }
            }
        } else if (at_ < text_.size() && IsPrefix(text_[at_])) {
            ++at_;
        }
        // Runs on over letters, digits and points glued to the number, so that a message quotes
        // the whole word: in "10kg" at_ stops at 3, after the k, end is 4, and the fault shows
        // "10kg". A second point, as in "1.2.3", is caught the same way.
        std::size_t end = at_;
        while (end < text_.size() && (IsNamePart(text_[end]) || text_[end] == '.')) {
            ++end;
        }
        const std::string_view written = text_.substr(start, end - start);
        const NumberReading reading = ReadNumber(written);
        if (reading.fault == NumberFault::kOutOfRange) {
            Throw(start, "expected a number" + NumberFaultText(reading, written));
        }
        if (end != at_ || !reading) {
            Throw(start, Quoted(written) + " is not a number" + SuffixWordHint(written));
        }
        if (numberWritten_) {
            numberWritten_(written, start);
        }
        return reading.value;
    }

    double Name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsNamePart(text_[at_])) {
            ++at_;
        }
        const std::string_view name = text_.substr(start, at_ - start);
        const auto function = std::find_if(kFunctions.begin(), kFunctions.end(),
                                           [name](const Function& f) { return f.name == name; });
        Skip();
        // A '(' makes the name a function's, whatever parameters there are: m(2) is a fault and
        // not a product.
        if (at_ < text_.size() && text_[at_] == '(') {
            if (function == kFunctions.end()) {
                Throw(start, "no function " + Quoted(name) +
                                 ": the functions are sqrt, exp, "
                                 "log, sin, cos, tan, atan, abs, "
                                 "min and max");
            }
            return Call(*function, start);
        }
        // Functions and pi are settled before the parameters are asked, so a parameter with such a
        // name could never be read; IsReservedName lets callers refuse it.
        if (function != kFunctions.end()) {
            Throw(at_, "expected '(' after the function " + Quoted(name));
        }
        if (name == kPi) {
            return std::numbers::pi;
        }
        const std::optional<double> value = parameter_(name);
        if (!value) {
            Throw(start, "no parameter " + Quoted(name), std::string(name));
        }
        return *value;
    }

    double Call(const Function& function, std::size_t start) {
        Take('(');
        // At least one argument is read, so "sqrt()" faults in Atom at the ')'.
        std::vector<double> arguments{Expression()};
        while (Take(',')) {
            arguments.push_back(Expression());
        }
        if (!Take(')')) {
            Throw(at_, "expected ',' or ')' in the arguments of " + Quoted(function.name));
        }
        const std::string call = Quoted(function.name);
        if (function.apply == nullptr) {
            if (arguments.size() < 2) {
                Throw(start, call + " takes two arguments or more");
            }
            // Gives back one of the arguments unchanged, so there is no new result for Finite to
            // check.
            return function.name == "min" ? *std::min_element(arguments.begin(), arguments.end())
                                          : *std::max_element(arguments.begin(), arguments.end());
        }
        if (arguments.size() != 1) {
            Throw(start, call + " takes one argument, got " + std::to_string(arguments.size()));
        }
        const double x = arguments[0];
        // Tested before the function is applied, so that the message speaks of the domain and not
        // of a NaN or infinite result: sqrt(0) is allowed, log(0) is not.
        if ((function.name == "sqrt" && x < 0.0) || (function.name == "log" && !(x > 0.0))) {
            Throw(start, call + " of " + FormatValue(x) + ", outside its domain");
        }
        return Finite(function.apply(x), start, call + " of " + FormatValue(x));
    }

    std::string_view text_;
    const ParameterValue& parameter_;
    const NumberWritten& numberWritten_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

ExpressionValue Evaluate(std::string_view text, const ParameterValue& parameter,
                         const NumberWritten& numberWritten) {
    try {
        return {Evaluator(text, parameter, numberWritten).Whole(), std::nullopt};
    } catch (const Fault& fault) {
        return {0.0, fault.fault};
    }
}

// Compares exactly, case included: "Pi" and "Sin" are free for parameters.
bool IsReservedName(std::string_view name) {
    return name == kPi || std::any_of(kFunctions.begin(), kFunctions.end(),
                                      [name](const Function& f) { return f.name == name; });
}

}  // namespace rovesk::simulate
