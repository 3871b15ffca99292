// The form of every line of the driver's trace: TracePrefix, the event and its details, then
// TraceLineEnd. The driver writes its lines with them (driver/trace.cpp), korvane-demo watch
// knows a trace line and its event by them (tools/trace_tally), and the test beds build the
// lines that they expect with them (tests/bed/trace_capture), so that the prefix and the line
// end are each written once, here. Plain C++ with nothing else included: the DLL, the demo and
// the native tests all read it. Each constant has a narrow and a wide form made from the one
// literal.
#pragma once
#include <stddef.h>

#define KORVANE_TRACE_PREFIX "KORVANE: "
#define KORVANE_TRACE_LINE_END "\n"

// The events: the first word of a line after the prefix. The driver writes each one as the start
// of its line's text; korvane-demo watch counts init, lost, back, stalled, resumed and done; the
// user's guide (packaging/README.txt) shows a line of each, which the test guide.trace_events
// checks. A new event is one line here.
#define KORVANE_TRACE_INIT "init"
#define KORVANE_TRACE_CANDIDATE "candidate"
#define KORVANE_TRACE_PROBE "probe"
#define KORVANE_TRACE_OPEN "open"
#define KORVANE_TRACE_FAILED "failed"
#define KORVANE_TRACE_CLAIM "claim"
#define KORVANE_TRACE_DONE "done"
#define KORVANE_TRACE_LOST "lost"
#define KORVANE_TRACE_ATTEMPT "attempt"
#define KORVANE_TRACE_BACK "back"
#define KORVANE_TRACE_STALLED "stalled"
#define KORVANE_TRACE_RESUMED "resumed"
#define KORVANE_TRACE_FLUSH "flush"
#define KORVANE_TRACE_DROPPED "dropped"

#define KORVANE_TRACE_WIDE_(literal) L##literal
#define KORVANE_TRACE_WIDE(literal) KORVANE_TRACE_WIDE_(literal)

constexpr char TracePrefix[] = KORVANE_TRACE_PREFIX;
constexpr wchar_t TracePrefixWide[] = KORVANE_TRACE_WIDE(KORVANE_TRACE_PREFIX);
constexpr char TraceLineEnd[] = KORVANE_TRACE_LINE_END;
constexpr wchar_t TraceLineEndWide[] = KORVANE_TRACE_WIDE(KORVANE_TRACE_LINE_END);

// Their lengths in characters, without the terminator.
constexpr size_t TracePrefixChars = sizeof TracePrefix - 1;
constexpr size_t TraceLineEndChars = sizeof TraceLineEnd - 1;
