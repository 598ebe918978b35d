// zorvel-check's core: runs zorvel's own lexer, parser and generator on one
// source under observation (records.h, stageObserver), places every error
// they report at what caused it, and adds the warnings for what zorvel
// accepts without a word. It writes no file: the token file lives in memory
// and the assembly text goes nowhere, or where zorvel-pack asks.
#ifndef ZORVEL_CHECK_CHECKER_H
#define ZORVEL_CHECK_CHECKER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "screen.h"

namespace check {

enum class severity { error, warning };

// A replacement that would mend what a diagnostic or note is about: the
// bytes [column, column + length) of line, replaced by replacement (length
// 0 inserts it).
struct fixIt {
  int32_t line = 0;
  int32_t column = 0;
  int32_t length = 0;
  std::string replacement{};
};

// What follows a diagnostic: what the statement wanted and found, the limit
// a token broke, the cause behind an error. It has its own place.
struct note {
  int32_t line;
  int32_t column;
  std::string text;
  int32_t length = 0;  // bytes of the token it names from column; 0 when it names none
  std::vector<fixIt> fixes{};
};

// line 0 stands for the file as a whole ("Unable to parse program").
struct diagnostic {
  severity kind;
  int32_t line;    // source line, from 1
  int32_t column;  // byte in the line, from 1
  std::string text;
  const char* warningKind;  // a warning's kind ("tab" for -Wno-tab); null for an error
  std::vector<note> notes;
  int32_t length = 0;  // bytes of the token it names from column; 0 when it names none
  // An error's cause, in a few words, which the first line shows after
  // zorvel's text and a colon; empty when there is none to tell.
  std::string cause{};
  std::vector<fixIt> fixes{};
};

// What the first line of a diagnostic says: its text, and its cause after
// a colon.
std::string headline(const diagnostic& d);

// Every kind of warning, as -Wno-KIND names it.
extern const char* const warningKinds[];
extern const size_t numberOfWarningKinds;
bool isWarningKind(const std::string& kind);

// What a statement's builder reads after its keyword, one record after
// another: each argument's record type, and how a note names it ("a
// column", and "the column" where it belongs). Checked against the parser
// by the tests.
struct argumentForm {
  int16_t type;
  const char* wanted;
  const char* place;
};
struct statementForm {
  int16_t statementType;
  int count;
  argumentForm arguments[3];
};
const statementForm& formOf(int16_t statementType);
// The identifiers settextstyle accepts, as the generator spells them.
extern const char* const textStyles[2];

struct fileReport {
  // Errors in the order zorvel reports them, warnings where they were found.
  std::vector<diagnostic> diagnostics;
  // The source as the lexer read it, each line ended by '\n' whatever its
  // line break was, and where each line starts in it.
  std::string source;
  std::vector<size_t> lineStarts;
};

// The text cursor in the calculator's two bytes, moved as its string routine
// moves it (screen.h). putCharacter moves it over one character and tells
// whether the screen scrolled.
using textCursor = screenRules::textCursor;
bool putCharacter(textCursor& cursor);

// The largest source checked: 64 MiB, far more than a calculator holds. A
// larger one, or a pipe or device that gives more, is refused with an error
// of the whole file, after reading no more than one byte past the limit.
constexpr size_t maxSourceBytes = size_t{64} << 20;

// zorvel's error when memory runs out, the checker's own as well.
extern const char outOfMemory[];

// Checks the source file at path (a name zorvel could be given); the errors
// are exactly those "zorvel path" would print, in its order. When memory
// runs out, the report holds zorvel's error for it alone.
fileReport checkFile(const char* path);
// Checks the source at path as checkFile does, and lets the generator write
// the assembly text to assemblyPath, as zorvel writes complr.out.
fileReport compileFile(const char* path, const char* assemblyPath);
// Checks the source on standard input, as checkFile checks a file.
fileReport checkStandardInput();
// Checks a source held in memory (an editor's text) as checkFile checks a
// file, writing nothing anywhere.
fileReport checkText(const std::string& source);

bool hasErrors(const fileReport& report);
bool hasWarnings(const fileReport& report);
// Leaves out the warnings of the kinds given.
void silenceWarnings(fileReport& report, const std::vector<std::string>& kinds);

// The diagnostics in source order: by line and column, an error before a
// warning at the same place, those of the whole file last.
std::vector<const diagnostic*> sourceOrder(const fileReport& report);

// A warning about the program as a whole (off the screen, a scroll, ...),
// held in 16 bytes until it is printed: a program of random coordinates has
// one on most of its lines. An off-screen warning keeps its coordinates, a
// scroll warning nothing more; the rare others are kept whole.
enum class heldForm : uint8_t { offScreen, scroll, whole };
struct heldWarning {
  int32_t line;
  int32_t column;
  int32_t value;   // off-screen: the column given; whole: its index in checkedSource::whole
  int16_t row;     // off-screen: the row given
  uint8_t length;  // the bytes it spans, but for a whole one
  heldForm form;
};

// A source checked, its program's warnings held: report.diagnostics holds
// the others, and the held ones stand, in the order found, before its
// diagnostic number heldAt (the generator's errors come after them).
struct checkedSource {
  fileReport report;
  std::vector<heldWarning> held;
  std::vector<diagnostic> whole;
  size_t heldAt = 0;
};

// What checkFile and checkStandardInput check, held so: what zorvel-check
// prints from, a warning at a time (printChecked). standardInput reads
// standard input instead of path.
checkedSource checkHeld(const char* path, bool standardInput);
// The held warning made whole.
diagnostic madeWhole(const checkedSource& checked, const heldWarning& held);
// The report of a source checked: its held warnings made whole, in their place.
fileReport wholeReport(checkedSource&& checked);

// Visits the diagnostics of checked that are of no kind silenced, in the
// order sourceOrder gives the whole report; a held warning is made whole
// just before its visit, and lives until the next.
void visitInOrder(const checkedSource& checked, const std::vector<std::string>& silenced,
                  const std::function<void(const diagnostic&)>& visit);

struct printSettings {
  bool brief;   // no source line and caret under a diagnostic or note
  bool werror;  // warnings printed as errors, tagged [-Werror=KIND]
  bool color;   // gcc's colours: bold locus, red error, magenta warning, cyan note
};

// Prints the diagnostics in source order as FILE:LINE:COLUMN: error|warning:
// TEXT (FILE: error: TEXT for the whole file), an error's cause after a
// colon, a warning tagged [-WKIND], each followed by its notes as
// FILE:LINE:COLUMN: note: TEXT; each, unless brief, followed by its source
// line behind a gutter ("  8 | "), a caret under the column with a tilde
// under each further byte of the token, and a fix-it's replacement.
void printReport(FILE* out, const char* fileName, const fileReport& report,
                 const printSettings& settings);
// Prints what checked holds as printReport prints its whole report with the
// kinds silenced left out; tells how many errors (warnings as well with
// werror) and warnings it printed.
struct printedCounts {
  size_t errors;
  size_t warnings;
};
printedCounts printChecked(FILE* out, const char* fileName, const checkedSource& checked,
                           const std::vector<std::string>& silenced, const printSettings& settings);
// The closing line of a run: "2 errors and 1 warning", "1 error", ...; empty
// when there are neither.
std::string summaryLine(size_t errors, size_t warnings);

}  // namespace check

#endif
