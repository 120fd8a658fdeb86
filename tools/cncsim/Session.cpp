// Session scripts of the simulated control.
#include "Session.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace cncsim {

namespace {

// Accepts only a whole non-negative decimal number that fits an int. "250" gives 250, while
// "250ms", "-1", an empty string and an overflowing value all give false, which callers report as
// a script error.
bool toInt(std::string_view text, int &value)
{
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && value >= 0;
}

// Strips spaces, tabs and carriage returns from both ends, so a script with CRLF line endings
// reads the same as one with LF.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits on runs of spaces and tabs. The views point into the caller's text, so they live only as
// long as that text does.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    while (true) {
        s = trim(s);
        if (s.empty())
            return out;
        const auto end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos)
            return out;
        s.remove_prefix(end);
    }
}

} // namespace

// A backslash before an unlisted character is dropped: "\\\\" gives one backslash and "\\q" gives
// q. A lone backslash at the very end stays. "\x" needs two more characters; when they do not
// parse fully as hex, "\x" is kept literally and the characters after it are copied as plain text,
// so "\x4G" stays "\x4G".
std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            int v = 0;
            const auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
            if (ec == std::errc() && p == text.data() + i + 3) {
                out += char(v);
                i += 2;
            } else {
                out += "\\x";
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Steps parsed before a bad line stay appended to steps. Blank and # lines are skipped but still
// counted, so the line number in error matches the file.
bool parseSession(std::string_view script, std::vector<Step> &steps, std::string &error)
{
    int lineNo = 0;
    std::istringstream in{std::string(script)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // The line is trimmed and non-empty, so w holds at least one word and front() is defined.
        const auto w = words(line);
        const std::string_view verb = w.front();
        const auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        Step step;
        if (verb == "punch" && w.size() == 2) {
            step.kind = Step::Kind::Punch;
            if (!readFile(std::string(w[1]), step.text))
                return fail("cannot read " + std::string(w[1]));
        } else if (verb == "punch-text" && w.size() >= 2) {
            step.kind = Step::Kind::Punch;
            // Takes everything after the verb rather than the split words, so spacing inside the
            // text survives: "punch-text  G1  X5" gives "G1  X5".
            step.text = unescape(trim(line.substr(verb.size())));
        } else if (verb == "wait" && w.size() == 2) {
            step.kind = Step::Kind::Wait;
            if (!toInt(w[1], step.ms))
                return fail("wait needs milliseconds");
        } else if (verb == "dc1" && w.size() == 1) {
            step.kind = Step::Kind::Dc1;
        } else if (verb == "receive" && w.size() >= 2) {
            step.kind = Step::Kind::Receive;
            step.file = std::string(w[1]);
            // Options are key=value words in any order, and a repeated key keeps its last value.
            // "receive out.nc start=500 repeat=2000" sets startMs to 500 and repeatMs to 2000, and
            // leaves idleMs at -1.
            for (std::size_t i = 2; i < w.size(); ++i) {
                const auto eq = w[i].find('=');
                const std::string_view key = w[i].substr(0, eq);
                int value = 0;
                if (eq == std::string_view::npos || !toInt(w[i].substr(eq + 1), value))
                    return fail("bad receive option " + std::string(w[i]));
                if (key == "start")
                    step.startMs = value;
                else if (key == "repeat")
                    step.repeatMs = value;
                else if (key == "idle")
                    step.idleMs = value;
                else if (key == "timeout")
                    step.timeoutMs = value;
                else
                    return fail("unknown receive option " + std::string(key));
            }
        } else {
            return fail("unknown step: " + std::string(line));
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool readFile(const std::string &path, std::string &contents)
{
    // Binary mode keeps every byte, carriage returns included, exactly as stored.
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    contents = s.str();
    return true;
}

} // namespace cncsim
