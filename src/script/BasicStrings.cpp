// BasicStrings: the string functions that many shop script writers know from Basic, as a Lua
// module (`local B = require "BasicStrings"`). Positions are 1-based; numbers are accepted
// where text is expected (CStr rules), text where numbers are expected (CDbl rules).
#include "ScriptLibrary.h"

namespace norvane {

// Returns the Lua source of the BasicStrings module as one raw string. Each function converts its
// arguments through shared helpers: text() writes a whole float below 1e15 without a decimal point
// (3.0 gives "3") and a Boolean as "True" or "False"; number() rejects what tonumber cannot read,
// NaN and infinity; whole() rounds half to even, so 2.5 gives 2 and 3.5 gives 4, and fails when
// the result has no integer form. A failed conversion raises a Lua error naming the function and
// the argument number.
const char *ScriptLibrary::basicStrings()
{
    // Edge cases: Left and Right with a count past the length give the whole text; Mid with a
    // start past the end gives ""; InStr gives 0 when start lies past the end of s1 and gives
    // start for an empty s2; Replace with an empty search text returns s unchanged; Trim, LTrim
    // and RTrim strip only spaces; Chr takes 0 to 255 and Asc gives the first byte's code.
    return R"lua(
local M = {}

local function fail(fn, n, what)
  error(fn .. ": argument " .. n .. " " .. what, 3)
end

local function text(v, fn, n)
  local t = type(v)
  if t == "string" then return v end
  if t == "number" then
    if math.type(v) == "float" and v == math.floor(v) and math.abs(v) < 1e15 then
      return string.format("%d", v)
    end
    return tostring(v)
  end
  if t == "boolean" then return v and "True" or "False" end
  fail(fn, n, "cannot be converted to text")
end

local function number(v, fn, n)
  local x = tonumber(v)
  if x == nil or x ~= x or x == math.huge or x == -math.huge then
    fail(fn, n, "is not a number")
  end
  return x
end

-- Rounded half to even, as Basic rounds.
local function whole(v, fn, n)
  local x = number(v, fn, n)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  local i = math.tointeger(f)
  if i == nil then fail(fn, n, "is out of range") end
  return i
end

local function count(v, fn, n)
  local i = whole(v, fn, n)
  if i < 0 then fail(fn, n, "must not be negative") end
  return i
end

function M.Len(s) return #text(s, "Len", 1) end
function M.Left(s, n) return text(s, "Left", 1):sub(1, count(n, "Left", 2)) end
function M.Right(s, n)
  s = text(s, "Right", 1)
  n = count(n, "Right", 2)
  if n == 0 then return "" end
  return s:sub(-n)
end
function M.Mid(s, start, length)
  s = text(s, "Mid", 1)
  start = whole(start, "Mid", 2)
  if start < 1 then fail("Mid", 2, "must be 1 or more") end
  if length == nil then return s:sub(start) end
  return s:sub(start, start + count(length, "Mid", 3) - 1)
end
-- InStr([start,] s1, s2): where s2 first occurs in s1 from start on, 0 when it does not.
function M.InStr(a, b, c)
  local start, s1, s2
  if c == nil then
    start, s1, s2 = 1, text(a, "InStr", 1), text(b, "InStr", 2)
  else
    start, s1, s2 = whole(a, "InStr", 1), text(b, "InStr", 2), text(c, "InStr", 3)
    if start < 1 then fail("InStr", 1, "must be 1 or more") end
  end
  if start > #s1 then return 0 end
  if s2 == "" then return start end
  return (s1:find(s2, start, true)) or 0
end
function M.UCase(s) return text(s, "UCase", 1):upper() end
function M.LCase(s) return text(s, "LCase", 1):lower() end
function M.Trim(s) return (text(s, "Trim", 1):match("^ *(.-) *$")) end
function M.LTrim(s) return (text(s, "LTrim", 1):match("^ *(.*)$")) end
function M.RTrim(s) return (text(s, "RTrim", 1):match("^(.-) *$")) end
function M.Replace(s, find, with)
  s, find, with = text(s, "Replace", 1), text(find, "Replace", 2), text(with, "Replace", 3)
  if find == "" then return s end
  local out, i = {}, 1
  while true do
    local a, b = s:find(find, i, true)
    if not a then break end
    out[#out + 1] = s:sub(i, a - 1)
    out[#out + 1] = with
    i = b + 1
  end
  out[#out + 1] = s:sub(i)
  return table.concat(out)
end
function M.CStr(v) return text(v, "CStr", 1) end
function M.CInt(v) return whole(v, "CInt", 1) end
function M.CDbl(v) return number(v, "CDbl", 1) + 0.0 end
function M.Chr(n)
  n = whole(n, "Chr", 1)
  if n < 0 or n > 255 then fail("Chr", 1, "must be 0 to 255") end
  return string.char(n)
end
function M.Asc(s)
  s = text(s, "Asc", 1)
  if s == "" then fail("Asc", 1, "is empty") end
  return s:byte(1)
end
function M.IsNumeric(v)
  local t = type(v)
  if t == "number" then return true end
  if t == "string" then return tonumber(v) ~= nil end
  return false
end

return M
)lua";
}

} // namespace norvane
