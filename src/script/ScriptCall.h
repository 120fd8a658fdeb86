// ScriptCall: one call of a library function from a script. The arguments are converted up
// front by the function's registered parameter list ("Address: string; Value: Double"): a
// "string" takes text, a number (as Lua writes it) or a Boolean; an "Integer" and a "Double"
// take a number or a text that reads as one (an Integer is rounded half to even, as Basic does,
// and must fit 32 bits; a Double must be finite). A value that cannot be converted fails the
// call with a message naming the function and the argument, and the function does not run.
//
// The function then reads its arguments, does its work and leaves a result, a failure or a
// halt here; the bridge raises the Lua error only after every C++ object of the call is gone.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

struct lua_State;

namespace norvane {

class ScriptHost;
class Station;

// What a library function returns to the script.
struct ScriptResult
{
    enum Kind { None, Boolean, Integer, Number, Text } kind = None;
    bool boolean = false;
    long long integer = 0;
    double number = 0;
    QByteArray text;
};

struct ScriptCall
{
    enum class Type { Text, Integer, Number };
    struct Param
    {
        QByteArray name;
        Type type;
    };
    static constexpr int kMaxParams = 5;

    ScriptCall(lua_State *L, ScriptHost &host, const char *function, const Param *params, int count);

    // The converted arguments, by parameter index (0-based).
    const QByteArray &bytes(int i) const { return m_text[size_t(i)]; }
    QString text(int i) const { return QString::fromLatin1(m_text[size_t(i)]); }
    int integer(int i) const { return m_int[size_t(i)]; }
    double number(int i) const { return m_num[size_t(i)]; }

    ScriptHost &host() { return m_host; }
    Station &station();
    const char *function() const { return m_function; }

    // Results.
    void returnBytes(const QByteArray &text);
    void returnText(const QString &text) { returnBytes(text.toLatin1()); }
    void returnBool(bool value);
    void returnInteger(long long value);
    void returnNumber(double value);
    // The call fails: a run-time error of the script, "<function>: <message>".
    void fail(const QString &message);
    // The running script halts (Abort, ScriptReset, the operator's stop).
    void halt() { m_halt = true; }

    bool failed() const { return m_failed; }
    bool halted() const { return m_halt; }
    ScriptResult &result() { return m_result; }
    const QByteArray &error() const { return m_error; }

private:
    void convert(int index, const Param &param, int luaIndex);
    void conversionFailed(int index, const Param &param, const char *why);

    lua_State *m_L;
    ScriptHost &m_host;
    const char *m_function;
    std::array<QByteArray, kMaxParams> m_text;
    std::array<int, kMaxParams> m_int{};
    std::array<double, kMaxParams> m_num{};
    ScriptResult m_result;
    QByteArray m_error;
    bool m_failed = false;
    bool m_halt = false;
};

} // namespace norvane
