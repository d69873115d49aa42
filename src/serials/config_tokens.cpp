/*
 * Splits configuration lines into tokens and reads numbers from them, with no state shared between
 * calls. NextToken cuts one token at a time and reports how much source it consumed, so callers
 * advance through a line by adding up the results. ParseInt and ParseInt64 share one unsigned
 * parser that masks to the wanted width, while ParseDecimal saturates instead of wrapping.
 * ReplaceAll and MacDigits strip separators from MAC addresses.
 */
#include "serials/config_tokens.h"

#include <limits>
#include <utility>

namespace kestrune {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Digit value of c, or 99 for anything that is no digit in any radix (including bytes >= 0x80).
int DigitValue(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
  if (u >= 'a' && u <= 'z') return u - 'a' + 10;
  return 99;
}

bool EndsUnquotedToken(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Tab, CR, LF and NUL all fall under u <= 0x1F, so they end the token as well.
  return u <= 0x1F || c == ' ' || c == ',' || c == ';';
}

// Shared by both widths: unsigned arithmetic so that overflow wraps without undefined behaviour.
std::uint64_t ParseUnsigned(std::string_view text, int radix, unsigned bits) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // The sign comes before any prefix, so "-0x10" reads as -16.
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // This also covers "-+5", which gives 0.
  if (i < text.size() && text[i] == '+') return 0;
  if (radix == 0) {
    radix = 10;
    // A prefix needs two characters, so a lone "0" stays decimal and yields 0, and "0x" with no
    // digits after it also yields 0.
    if (i + 1 < text.size() && text[i] == '0') {
      switch (text[i + 1]) {
        case 'x':
        case 'X':
          radix = 16;
          i += 2;
          break;
        case 'o':
        case 'O':
          radix = 8;
          i += 2;
          break;
        case 'b':
        case 'B':
          radix = 2;
          i += 2;
          break;
        case 'd':
        case 'D':
          i += 2;
          break;
        default:
          break;
      }
    }
  }
  // For 64 bits the mask is built directly, because shifting a 64-bit one by 64 is undefined; for
  // 32 bits the mask is 0xFFFFFFFF.
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    // DigitValue returns 99 for non-digits, which is at least any radix up to 36, so they end the
    // number.
    if (digit >= radix) break;
    // With 32 bits, "0x1FFFFFFFF" keeps only 0xFFFFFFFF, which ParseInt returns as -1.
    value = (value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit)) & mask;
  }
  // Negation wraps within the mask, so "-1" at 32 bits gives 0xFFFFFFFF.
  return negative ? (0 - value) & mask : value;
}

}  // namespace

std::size_t NextToken(std::string_view source, std::string& token) {
  token.clear();
  std::size_t i = 0;
  while (i < source.size() && IsBlank(source[i])) ++i;
  const auto keep = [&token](char c) {
    // Characters past the limit are dropped but still consumed, so the returned count covers the
    // whole token.
    if (token.size() < kMaxTokenLength) token.push_back(c);
  };
  if (i < source.size() && source[i] == '"') {
    ++i;
    while (i < source.size()) {
      const char c = source[i];
      // These characters end an unclosed quoted token without being consumed.
      if (c == '\0' || c == '\r' || c == '\n') break;
      ++i;
      if (c == '"') break;
      keep(c);
      // The escaped character never reaches past the end of the text.
      if (c == '\\' && i < source.size() && source[i] != '\0') keep(source[i++]);
    }
    // The count includes both quotes: for `  "a b",x` it is 7, and the token is `a b`.
    return i;
  }
  while (i < source.size() && !EndsUnquotedToken(source[i])) keep(source[i++]);
  return i;
}

std::int32_t ParseInt(std::string_view text, int radix) {
  // Keeps the low 32 bits as signed, so "4294967295" gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ParseUnsigned(text, radix, 32)));
}

std::int64_t ParseInt64(std::string_view text, int radix) {
  return static_cast<std::int64_t>(ParseUnsigned(text, radix, 64));
}

std::size_t ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  // The text is cut before searching, so matches are found only within the first kMaxTokenLength
  // characters.
  if (text.size() > kMaxTokenLength) text.resize(kMaxTokenLength);
  // Searching for an empty string would hit the same position forever.
  if (find.empty()) return text.size();
  std::string result;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(find, pos)) != std::string::npos;
       pos = hit + find.size()) {
    result.append(text, pos, hit - pos);
    result.append(replacement);
  }
  result.append(text, pos);
  // A longer replacement can grow the text, so the result is cut again.
  if (result.size() > kMaxTokenLength) result.resize(kMaxTokenLength);
  text = std::move(result);
  return text.size();
}

std::int32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate as a negative number so that the lowest value fits.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // "-2147483648" reaches exactly kLowest this way, which a positive sum could not hold.
    value = value * 10 - (text[i] - '0');
    // Clamping just below kLowest marks the value as out of range and keeps later digits from
    // overflowing int64.
    if (value < kLowest) value = kLowest - 1;
  }
  if (negative) return static_cast<std::int32_t>(value < kLowest ? kLowest : value);
  // A magnitude above INT32_MAX, such as "2147483648" (value -2147483648), saturates to INT32_MAX.
  return static_cast<std::int32_t>(value < -std::numeric_limits<std::int32_t>::max()
                                       ? std::numeric_limits<std::int32_t>::max()
                                       : -value);
}

std::string MacDigits(std::string_view written) {
  std::string digits(written);
  // "00-11-22-33-44-55" becomes "001122334455".
  ReplaceAll(digits, "-", "");
  ReplaceAll(digits, ":", "");
  return digits;
}

}  // namespace kestrune
