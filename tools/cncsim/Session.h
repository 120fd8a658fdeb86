// The steps the simulated control plays: punch a program, receive a program into a file, wait, send
// the start signal. A session file lists them one per line (see README, "cncsim"):
//
//   # comment
//   punch FILE
//   punch-text %\n(G*PART1.NC)\n%
//   receive FILE [start=MS] [repeat=MS] [idle=MS] [timeout=MS]
//   wait MS
//   dc1
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cncsim {

struct Step
{
    enum class Kind { Punch, Receive, Wait, Dc1 };
    Kind kind = Kind::Wait;
    std::string text;  // Punch: the program text
    std::string file;  // Receive: where to save what arrived (empty: keep nothing)
    int ms = 0;        // Wait: how long
    int startMs = -1;  // Receive: send DC1 this long after the step began (-1: never)
    int repeatMs = 0;  // Receive: send DC1 again this often until the first character arrives
    int idleMs = -1;   // Receive: end after this long without a character (-1: the global setting)
    int timeoutMs = 0; // Receive: give up when nothing arrived this long (0: wait for ever)
};

// Turns "\n", "\r", "\t", "\\" and "\xHH" into their characters.
std::string unescape(std::string_view text);

// Reads a session script. On failure returns false with `error` naming the line.
bool parseSession(std::string_view script, std::vector<Step> &steps, std::string &error);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string &contents);

} // namespace cncsim
