#include "ledger/shown_location.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "ledger/ledger_config.h"
#include "ledger/ledger_uri.h"
#include "platform/system_text.h"

namespace kestrune {
namespace {

constexpr const char* kHidden = "***";

struct Span {
  std::size_t pos;
  std::size_t length;
};

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The password of a URI's user part, up to its last "@" (a password may hold an "@", "/" or "?"
// that its writer did not encode), and the values of its "password=" parameters.
void UriPasswords(const std::string& uri, std::vector<Span>& spans) {
  const std::size_t authority = uri.find("://") + 3;
  std::size_t rest = authority;
  const std::size_t at = uri.rfind('@');
  const std::size_t colon = uri.find(':', authority);
  if (at != std::string::npos && at >= authority && colon < at) {
    spans.push_back({colon + 1, at - colon - 1});
    rest = at + 1;
  }
  std::size_t begin = uri.find('?', rest);
  while (begin != std::string::npos) {
    ++begin;
    const std::size_t end = std::min(uri.find('&', begin), uri.size());
    const std::size_t equals = uri.find('=', begin);
    if (equals < end && uri.compare(begin, equals - begin, "password") == 0) {
      spans.push_back({equals + 1, end - equals - 1});
    }
    begin = end < uri.size() ? end : std::string::npos;
  }
}

// The values of "password = value" in a key=value string: up to the next blank, or quoted in
// single quotes with backslash escapes.
void ConnectionStringPasswords(const std::string& text, std::vector<Span>& spans) {
  constexpr std::string_view kKey = "password";
  for (std::size_t key = text.find(kKey); key != std::string::npos;
       key = text.find(kKey, key + 1)) {
    if (key > 0 && !IsBlank(text[key - 1])) continue;
    std::size_t p = key + kKey.size();
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && IsBlank(text[p])) ++p;
    const std::size_t value = p;
    if (p < text.size() && text[p] == '\'') {
      for (++p; p < text.size() && text[p] != '\''; ++p) {
        if (text[p] == '\\') ++p;
      }
      p = std::min(p + 1, text.size());
    } else {
      while (p < text.size() && !IsBlank(text[p])) ++p;
    }
    spans.push_back({value, p - value});
  }
}

std::vector<Span> PasswordSpans(const std::string& where) {
  std::vector<Span> spans;
  if (IsDatabaseLocation(where)) {
    UriPasswords(where, spans);
  } else {
    ConnectionStringPasswords(where, spans);
  }
  return spans;
}

// A quoted value without its quotes and escapes.
std::string Unquoted(const std::string& value) {
  if (value.size() < 2 || value.front() != '\'') return value;
  std::string plain;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    plain += value[i];
  }
  return plain;
}

void ReplaceEvery(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::string_view(kHidden).size())) {
    text.replace(at, secret.size(), kHidden);
  }
}

}  // namespace

std::string ShownLocation(const std::string& where) {
  std::string shown = where;
  const std::vector<Span> spans = PasswordSpans(where);
  // From the back, so that the positions before stay valid.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    shown.replace(span->pos, span->length, kHidden);
  }
  return ToProgramText(shown).text;
}

bool HoldsPassword(const std::string& where) {
  return !PasswordSpans(where).empty();
}

std::string WithoutLedgerPassword(std::string text, const std::string& where) {
  for (const Span& span : PasswordSpans(where)) {
    const std::string written = where.substr(span.pos, span.length);
    ReplaceEvery(text, written);
    ReplaceEvery(text, PercentDecoded(written));
    ReplaceEvery(text, Unquoted(written));
  }
  return text;
}

}  // namespace kestrune
