/*
 * Writes console lines and one progress bar redrawn in place with carriage returns. m_barDrawn
 * holds the widest bar written since the last erase, and every printed line blanks that much
 * first, so text never mixes with a bar. BarLine fits the bar and its figures to the console
 * width.
 */
#include "cli/console_lines.h"

#include <algorithm>

#include "cli/console_text.h"
#include "platform/console.h"

namespace kestrune::cli {

namespace {

constexpr int kDefaultColumns = 80;
constexpr std::size_t kMinBarWidth = 8;
constexpr std::size_t kMaxBarWidth = 40;

// Kilobytes (of 1024 bytes) with one decimal.
std::string KbText(double kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", kb);
  return text;
}

// The figures behind the bar, in the order they are given up where the line is too narrow.
struct BarFigures {
  std::string percent, bytes, rate, elapsed, left;

  std::string Text() const { return percent + bytes + rate + elapsed + left; }
  // Drops are cumulative in the order rate, time left, bytes, elapsed; the percentage is never
  // dropped, so Drop(2) clears rate and time left.
  void Drop(int count) {
    std::string* const dropped[] = {&rate, &left, &bytes, &elapsed};
    for (int k = 0; k < count; ++k) dropped[k]->clear();
  }
};

BarFigures FiguresOf(std::uint64_t done, std::uint64_t upper, double seconds, double rate) {
  // The time left scales the elapsed time by the bytes still to go: 256 of 1024 bytes after 3 s
  // leaves 9 s, "00:09".
  const std::string left =
      done > 0 && done < upper
          ? ElapsedText(seconds * static_cast<double>(upper - done) / static_cast<double>(done))
          : std::string(done == upper ? "00:00" : "--:--");
  return {" " + std::to_string(done * 100 / upper) + " %",
          "  " + KbText(static_cast<double>(done) / 1024.0) + "/" +
              KbText(static_cast<double>(upper) / 1024.0) + " kB",
          "  " + KbText(rate) + " kB/s", "  " + ElapsedText(seconds), ", " + left + " left"};
}

}  // namespace

std::string ElapsedText(double seconds) {
  // Minutes do not wrap into hours: 3725.4 s gives "62:05".
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
  return text;
}

ConsoleOptions ConsoleOptionsFor(std::FILE* out, std::FILE* err) {
  ConsoleOptions console;
  console.out = out;
  console.err = err;
  // Answers and prompts are set only when stdin is a terminal; otherwise they keep their defaults.
  if (IsTerminal(stdin)) {
    console.answers = stdin;
    console.prompts = ControllingTerminal();
  }
  return console;
}

void ConsoleLines::Print(std::FILE* stream, std::string_view text) {
  // The bar sits on the out line, so it is blanked before any text, whatever stream the text goes
  // to.
  EraseBar();
  PrintConsoleText(stream, text);
  std::fflush(stream);
}

void ConsoleLines::PrintLine(std::FILE* stream, std::string_view text) {
  // One write per line: consoles of several devices share the stream.
  Print(stream, m_options.linePrefix + std::string(text) + "\n");
}

void ConsoleLines::EraseBar() {
  if (m_barDrawn == 0) return;
  std::fprintf(m_options.out, "\r%*s\r", static_cast<int>(m_barDrawn), "");
  std::fflush(m_options.out);
  m_barDrawn = 0;
}

std::string BarLine(std::uint64_t done, std::uint64_t total, double seconds, int columns) {
  // A total of zero counts as one, keeping the divisions defined; done is clamped so the bar
  // cannot overfill.
  const std::uint64_t upper = std::max<std::uint64_t>(total, 1);
  done = std::min(done, upper);
  const double rate = seconds > 0 ? static_cast<double>(done) / 1024.0 / seconds : 0.0;
  BarFigures figures = FiguresOf(done, upper, seconds, rate);
  // The bar keeps its width while the figures grow: it is fitted to them at their widest.
  BarFigures widest = FiguresOf(upper, upper, seconds, std::max(rate, 9999.9));
  const std::size_t usable = static_cast<std::size_t>(columns > 1 ? columns - 1 : 0);
  int dropped = 0;
  while (dropped < 4 && widest.Text().size() + 2 + kMinBarWidth > usable) {
    widest.Drop(++dropped);
  }
  figures.Drop(dropped);
  const std::string text = figures.Text();
  const std::size_t room = std::max(widest.Text().size(), text.size()) + 2;
  // When even the percentage leaves no room for a minimal bar, only the percentage is returned,
  // without its leading space and cut to the usable width.
  if (room + kMinBarWidth > usable) return figures.percent.substr(1, usable);
  // Example: 80 columns (79 usable), 1024 kB, 12 s: the widest text is 56 characters, room 58, so
  // the bar gets min(40, 21) = 21 cells, 10 of them '#' at half done.
  const std::size_t width = std::min(kMaxBarWidth, usable - room);
  std::string bar(static_cast<std::size_t>(done * width / upper), '#');
  bar.resize(width, '.');
  return "[" + bar + "]" + text;
}

void ConsoleLines::DrawBar(std::uint64_t done, std::uint64_t total, double seconds) {
  const std::string line =
      BarLine(done, total, seconds, m_options.columns > 0 ? m_options.columns : kDefaultColumns);
  // A shorter line than the last one leaves its end behind unless it is blanked.
  const std::size_t blank = m_barDrawn > line.size() ? m_barDrawn - line.size() : 0;
  std::fprintf(m_options.out, "\r%s%*s", line.c_str(), static_cast<int>(blank), "");
  std::fflush(m_options.out);
  // Keeping the maximum lets EraseBar blank whatever an earlier, longer bar left behind.
  m_barDrawn = std::max(line.size(), m_barDrawn);
}

}  // namespace kestrune::cli
