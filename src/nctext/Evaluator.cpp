/*
 * Evaluates arithmetic text with a table-driven shift-reduce parser. next() cuts the text into
 * tokens; step() looks at the state on top of a 20-entry stack and either shifts the token with a
 * new state or reduces the top entries to a grammar symbol, whose state gotoState() gives. The
 * symbols run from expression through term, factor and unary forms to primaries: "+" and "-" bind
 * loosest, then "*" and "/", then "^" (right-associative), while a unary minus takes a single
 * primary, so "-2^2" is (-2)^2. A syntax error stops the parse at once. A math error is recorded
 * and parsing goes on, so a text with both reports the syntax error.
 */
#include "Evaluator.h"

#include <array>
#include <cmath>

namespace norvane {

namespace {

enum class Tok { Number, Function, Plus, Minus, Times, Divide, Power, LParen, RParen, Colon, End, Bad };

// function is the kFunctions index, set only for Function tokens.
struct Token
{
    Tok kind = Tok::End;
    double value = 0;
    int function = -1;
};

// Tried in this order as the beginning of the text; the first match wins.
constexpr std::array<const char *, 12> kFunctions{"ABS", "ATAN",  "TAN", "COTAN", "COS", "EXP",
                                                  "LN",  "ROUND", "SIN", "SQRT",  "SQR", "TRUNC"};
// Follows kFunctions index by index, because a Function token stores the index that applyFunction
// switches on.
enum Fn { ABS, ATAN, TAN, COTAN, COS, EXP, LN, ROUND, SIN, SQRT, SQR, TRUNC };

// A stack entry: the state reached, the value of the symbol it stands for, and, for a function
// token, its index.
struct Entry
{
    int state = 0;
    double value = 0;
    int function = -1;
};

class Parser
{
public:
    explicit Parser(QString text) : m_text(std::move(text)) {}

    // State 0 is the bottom entry; acceptance happens only in state 1 at the end of text, when the
    // top entry holds the whole expression's value.
    Evaluation run()
    {
        push(0, 0, -1);
        next();
        while (!m_syntax && !m_accepted)
            step();
        if (m_syntax)
            return {0, Evaluation::SyntaxError};
        if (m_math)
            return {0, Evaluation::MathError};
        return {m_stack[m_depth - 1].value, Evaluation::Valid};
    }

private:
    // Every shift and goto push counts, so deep nesting (each "(" and each pending operator holds
    // an entry) becomes a syntax error instead of running past the stack.
    static constexpr int kStackSize = 20;

    void push(int state, double value, int function)
    {
        if (m_depth >= kStackSize) {
            m_syntax = true;
            return;
        }
        m_stack[m_depth++] = {state, value, function};
    }

    void next()
    {
        // A number starting with "." gets a "0" put in front of it in the parser's own copy of the
        // text, so ".5" reads as "0.5".
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            m_text.insert(m_pos, u'0');
        }
        m_tok = {};
        if (m_pos >= m_text.size()) {
            m_tok.kind = Tok::End;
            return;
        }
        const QChar c = m_text[m_pos];
        // Digits and dots are taken greedily: "1.2.3" is one token, which convert() rejects as a
        // math error rather than a syntax error.
        if ((c >= u'0' && c <= u'9') || c == u'.') {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() &&
                   ((m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') || m_text[m_pos] == u'.'))
                ++m_pos;
            // Only an uppercase "E" starts an exponent, with an optional sign and up to three
            // digits: "1E5" is 100000, while "1E1234" stops after "1E123" and leaves "4" as a next
            // token, a syntax error.
            if (m_pos < m_text.size() && m_text[m_pos] == u'E') {
                ++m_pos;
                if (m_pos < m_text.size() && (m_text[m_pos] == u'+' || m_text[m_pos] == u'-'))
                    ++m_pos;
                int digits = 0;
                while (digits < 3 && m_pos < m_text.size() && m_text[m_pos] >= u'0' &&
                       m_text[m_pos] <= u'9') {
                    ++m_pos;
                    ++digits;
                }
            }
            m_tok.kind = Tok::Number;
            m_tok.value = convert(m_text.mid(start, m_pos - start));
            return;
        }
        // Names match case-sensitively, so "sin(30)" is a syntax error; a letter that starts no
        // name gives a Bad token.
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            // The first match wins, so "SQRT(4)" is read as SQRT because it is tried before SQR.
            for (int f = 0; f < int(kFunctions.size()); ++f) {
                const QLatin1StringView name(kFunctions[f]);
                if (QStringView(m_text).mid(m_pos).startsWith(name, Qt::CaseSensitive)) {
                    m_pos += name.size();
                    m_tok.kind = Tok::Function;
                    m_tok.function = f;
                    return;
                }
            }
            ++m_pos;
            m_tok.kind = Tok::Bad;
            return;
        }
        // Any other character, "," for one, is a Bad token, which no state shifts.
        ++m_pos;
        switch (c.unicode()) {
        case '(': m_tok.kind = Tok::LParen; break;
        case ')': m_tok.kind = Tok::RParen; break;
        case '*': m_tok.kind = Tok::Times; break;
        case '+': m_tok.kind = Tok::Plus; break;
        case '-': m_tok.kind = Tok::Minus; break;
        case '/': m_tok.kind = Tok::Divide; break;
        case ':': m_tok.kind = Tok::Colon; break;
        case '^': m_tok.kind = Tok::Power; break;
        default: m_tok.kind = Tok::Bad; break;
        }
    }

    // A decimal number with "." as separator; anything that does not convert is a math error.
    double convert(const QString &number)
    {
        if (number.count(u'.') > 1) {
            m_math = true;
            return 0;
        }
        bool ok = false;
        const double v = number.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            // A number beyond the range of a 64-bit float cannot be held: a math error.
            m_math = true;
            return 0;
        }
        return v;
    }

    // The token's value and function go onto the stack with the new state; the next token is read
    // only when the push fitted.
    void shift(int state)
    {
        push(state, m_tok.value, m_tok.function);
        if (!m_syntax)
            next();
    }

    int top() const { return m_stack[m_depth - 1].state; }

    // The symbols a reduction builds, from expression down to primary; gotoState() gives the state
    // each one leads to from the uncovered state, or -1 for a pair the table lacks.
    enum Lhs { E, T, F, U, V, P };

    int gotoState(Lhs lhs, int s)
    {
        switch (lhs) {
        case E:
            if (s == 0)
                return 1;
            if (s == 9)
                return 19;
            if (s == 20)
                return 28;
            break;
        case T:
            if (s == 0 || s == 9 || s == 20)
                return 2;
            if (s == 12)
                return 21;
            if (s == 13)
                return 22;
            break;
        case F:
            if (s == 0 || s == 9 || s == 12 || s == 13 || s == 20)
                return 3;
            if (s == 14)
                return 23;
            if (s == 15)
                return 24;
            if (s == 16)
                return 25;
            break;
        case U:
            if (s == 0 || s == 9 || s == 12 || s == 13 || s == 14 || s == 15 || s == 16 || s == 20)
                return 4;
            break;
        case V:
            if (s == 0 || s == 9 || s == 12 || s == 13 || s == 14 || s == 15 || s == 16 || s == 20)
                return 6;
            if (s == 5)
                return 17;
            break;
        case P:
            if (s == 0 || s == 5 || s == 9 || s == 12 || s == 13 || s == 14 || s == 15 || s == 16 || s == 20)
                return 8;
            break;
        }
        return -1;
    }

    // Pops the rule's right side and pushes the symbol under the state gotoState() gives for the
    // state now on top. Example: for "2+3", state 21 pops 2, "+" and 3, uncovers state 0 and
    // pushes E with 5 in state 1.
    void reduce(Lhs lhs, int length, double value)
    {
        // A result that is not a finite number (an overflow, the cotangent of 0) is a math
        // error, never a value: an infinity must not reach a setting or an NC line.
        if (!std::isfinite(value)) {
            m_math = true;
            value = 0;
        }
        m_depth -= length;
        const int s = gotoState(lhs, top());
        if (s < 0) {
            m_syntax = true;
            return;
        }
        push(s, value, -1);
    }

    // Counted from the top: at(0) is the last symbol of a rule, at(2) the first of a three-symbol
    // rule.
    double at(int fromTop) const { return m_stack[m_depth - 1 - fromTop].value; }

    double applyFunction(int f, double x)
    {
        // SIN, COS, TAN and COTAN divide their argument by d, and ATAN multiplies its result by d.
        const double d = kDegreesPerRadian;
        switch (f) {
        case ABS: return std::fabs(x);
        case ATAN: return std::atan(x) * d;
        case TAN: return std::tan(x / d);
        case COTAN: return 1.0 / std::tan(x / d);
        case COS: return std::cos(x / d);
        case EXP:
            // EXP accepts only -88 to 88; the power operator applies the same limit to exponent
            // times ln(base).
            if (x < -88 || x > 88) {
                m_math = true;
                return 0;
            }
            return std::exp(x);
        case LN:
            if (x <= 0) {
                m_math = true;
                return 0;
            }
            return std::log(x);
        case ROUND:
            // ROUND and TRUNC take magnitudes up to 1e9, and SQR up to 1e18; larger arguments are
            // math errors.
            if (x < -1e9 || x > 1e9) {
                m_math = true;
                return 0;
            }
            return roundHalfEven(x);
        case SIN: return std::sin(x / d);
        case SQRT:
            if (x < 0) {
                m_math = true;
                return 0;
            }
            return std::sqrt(x);
        case SQR:
            if (x < -1e18 || x > 1e18) {
                m_math = true;
                return 0;
            }
            return x * x;
        case TRUNC:
            if (x < -1e9 || x > 1e9) {
                m_math = true;
                return 0;
            }
            return std::trunc(x);
        }
        return 0;
    }

    // The switch is the parse table: each case is a state that shifts the tokens it allows,
    // reduces by its rule, or marks a syntax error. States 0, 9, 12 to 16 and 20 all expect the
    // start of an operand.
    void step()
    {
        const int s = top();
        const Tok t = m_tok.kind;
        switch (s) {
        case 0:
        case 9:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 20:
            if (t == Tok::Number)
                shift(10);
            else if (t == Tok::Function)
                shift(11);
            else if (t == Tok::Minus)
                shift(5);
            else if (t == Tok::LParen)
                shift(9);
            else
                m_syntax = true;
            return;
        // After a unary minus another "-" is not allowed: "--2" is a syntax error, while "-(-2)"
        // is 2.
        case 5:
            if (t == Tok::Number)
                shift(10);
            else if (t == Tok::Function)
                shift(11);
            else if (t == Tok::LParen)
                shift(9);
            else
                m_syntax = true;
            return;
        case 1:
            // Acceptance needs the end of text here, so "2)" stops with a syntax error.
            if (t == Tok::End)
                m_accepted = true;
            else if (t == Tok::Plus)
                shift(12);
            else if (t == Tok::Minus)
                shift(13);
            else
                m_syntax = true;
            return;
        // A finished term: "*" or "/" extend it, while any other token ends it as an expression
        // and is left for the next state to judge.
        case 2:
            if (t == Tok::Times)
                shift(14);
            else if (t == Tok::Divide)
                shift(15);
            else
                reduce(E, 1, at(0));
            return;
        case 3: reduce(T, 1, at(0)); return;
        case 4:
            if (t == Tok::Power)
                shift(16);
            else
                reduce(F, 1, at(0));
            return;
        case 6: reduce(U, 1, at(0)); return;
        case 8: reduce(V, 1, at(0)); return;
        case 10: reduce(P, 1, at(0)); return;
        // A function name must be followed directly by "(": "SQRT4" is a syntax error.
        case 11:
            if (t == Tok::LParen)
                shift(20);
            else
                m_syntax = true;
            return;
        case 17: reduce(U, 2, -at(0)); return;
        case 19:
            if (t == Tok::Plus)
                shift(12);
            else if (t == Tok::Minus)
                shift(13);
            else if (t == Tok::RParen)
                shift(27);
            else
                m_syntax = true;
            return;
        case 21:
            if (t == Tok::Times)
                shift(14);
            else if (t == Tok::Divide)
                shift(15);
            else
                reduce(E, 3, at(2) + at(0));
            return;
        case 22:
            if (t == Tok::Times)
                shift(14);
            else if (t == Tok::Divide)
                shift(15);
            else
                reduce(E, 3, at(2) - at(0));
            return;
        case 23: reduce(T, 3, at(2) * at(0)); return;
        // Division by exactly 0 is a math error with value 0; parsing continues so that a syntax
        // error later still wins.
        case 24: {
            const double divisor = at(0);
            double v = 0;
            if (divisor == 0)
                m_math = true;
            else
                v = at(2) / divisor;
            reduce(T, 3, v);
            return;
        }
        case 25: {
            // Computed as exp(exponent × ln base): a base of 0 or below is a math error even for
            // "0^2" or "(-2)^2", and 2^10 gives exp(10 × 0.693…) = 1024.
            const double base = at(2), exponent = at(0);
            double v = 0;
            if (base <= 0) {
                m_math = true;
            } else {
                const double e = exponent * std::log(base);
                if (e < -88 || e > 88)
                    m_math = true;
                else
                    v = std::exp(e);
            }
            reduce(F, 3, v);
            return;
        }
        // The value is the middle entry, between "(" and ")".
        case 27: reduce(P, 3, at(1)); return;
        case 29: {
            // The function index sits on the entry four from the top: name, "(", expression, ")".
            const int f = m_stack[m_depth - 4].function;
            reduce(P, 4, applyFunction(f, at(1)));
            return;
        }
        case 28:
            // Inside a function's parentheses: the same moves as state 19, closing to 29.
            if (t == Tok::Plus)
                shift(12);
            else if (t == Tok::Minus)
                shift(13);
            else if (t == Tok::RParen)
                shift(29);
            else
                m_syntax = true;
            return;
        default: m_syntax = true; return;
        }
    }

    QString m_text;
    qsizetype m_pos = 0;
    Token m_tok;
    std::array<Entry, kStackSize> m_stack{};
    int m_depth = 0;
    bool m_syntax = false;
    bool m_math = false;
    bool m_accepted = false;
};

} // namespace

// nearbyint follows the current rounding mode, which rounds to the nearest even number by default:
// ROUND(2.5) is 2 and ROUND(3.5) is 4.
double roundHalfEven(double x) { return std::nearbyint(x); }

Evaluation evaluateWithStatus(const QString &text)
{
    QString t = text;
    // Spaces are removed everywhere, so "1 2" reads as 12, and an empty or all-space text is a
    // valid 0.
    t.remove(u' ');
    if (t.isEmpty())
        return {0, Evaluation::Valid};
    return Parser(t).run();
}

double evaluate(const QString &text)
{
    const Evaluation e = evaluateWithStatus(text);
    // A caller of evaluate() cannot tell a math or syntax error from a real 0.
    return e.status == Evaluation::Valid ? e.value : 0;
}

double addressValue(QChar address, const QString &line)
{
    // Only the first occurrence of the letter counts, matched case-sensitively.
    const qsizetype at = line.indexOf(address, 0, Qt::CaseSensitive);
    if (at < 0)
        return 0;
    QString rest = line.mid(at + 1);
    rest.remove(u' ');
    qsizetype n = 0;
    // Takes the run of digits, "*", "+", "-", "." and "/" after the letter: "X10.5Y3" reads
    // "10.5", while "X-2*3Z1" evaluates "-2*3" to -6; "(" or "^" end the run.
    while (n < rest.size()) {
        const QChar c = rest[n];
        if (!((c >= u'0' && c <= u'9') || c == u'*' || c == u'+' || c == u'-' || c == u'.' || c == u'/'))
            break;
        ++n;
    }
    // A letter that is missing, or has none of those characters after it, gives 0.
    if (n == 0)
        return 0;
    const Evaluation e = evaluateWithStatus(rest.left(n));
    // Example: "X5-Y" reads "5-", a syntax error, and gives 0; a math error also gives 0, since
    // run() reports it with value 0.
    return e.status == Evaluation::SyntaxError ? 0 : e.value;
}

} // namespace norvane
