// How plim reports what went wrong with a file.
#ifndef PLIM_COMPACT_REPORT_H_
#define PLIM_COMPACT_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

// The name as it may be shown on a console: control bytes, which could
// move the cursor, recolour the screen or fake a line of output, become
// '?'.
std::string Printable(const char* name);
// The same, in place; takes no memory.
void MakePrintable(char* text);

// perror() for the error number `error` (or, for an error the run-time has
// no text for, the system's own text) with the file's name (shown as
// Printable) after `text`, so that the second line reads "NAME: reason".
// Standard output is flushed first, so a log that takes both streams keeps
// the order of events.  Takes no memory.
void ReportError(const char* text, const char* name, int error);
// The report of memory that could not be had for `name`.
void ReportNoMemory(const char* name);

// Says at once, on standard output, `format` (with one %s, or two) filled
// with the file's printable name (and `other`, printable too).  Takes no
// memory.
void SayNamed(const char* format, const std::string& name,
              const std::string& other = std::string());

// What is said about one file, held back until the file's turn: the files
// of a batch are reported in their order once the batch is done, whatever
// order their steps came in.  Messages in the order it was told.
class Messages {
 public:
  // A line of standard output: `format` (with one %s, or two) filled with
  // the file's printable name (and `other`, printable too), or `line` as
  // it is.
  void Skip(const char* format, const std::string& name,
            const std::string& other = std::string());
  void Line(const char* line);
  // A report on standard error, as ReportError makes it.
  void Error(const char* text, const std::string& name, int error);

  bool empty() const { return pieces_.empty(); }
  // Says it all and forgets it.  What memory could not hold when it was
  // told was said at once instead: nothing here throws.
  void Print();

 private:
  struct Piece {
    bool error;
    std::string text;  // the line, or the report's text
    std::string name;  // the name the report is about
    int number;        // its error number
  };
  std::vector<Piece> pieces_;
};

#endif  // PLIM_COMPACT_REPORT_H_
