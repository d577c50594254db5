// Tabrix as a library: the reports of the tabrix command, made in the
// calling process from a file or from bytes in memory.
//
//     #include <tabrix/tabrix.h>
//
//     tabrix::api::Options options;            // the default parts, JSON, each image in its own layout
//     options.parts = "all,debug";
//     std::string report;                      // the caller's buffer, reused from call to call
//     tabrix::api::Status status = tabrix::api::Report(tabrix::api::Source::File("a.dll"), options, report);
//     if (!status.HasReport()) std::cerr << status.step << ": " << status.message << '\n';
//
// What is promised, for every release of major version 1:
// - A report is byte for byte the one `tabrix` writes for the same image,
//   parts, layout and format (its JSON document or its text, -o -): the
//   same load, walks and printers make both. The JSON document follows
//   docs/report.schema.json (installed as share/doc/tabrix/report.schema.json); its
//   "format_version" changes whenever a member is renamed, moved or given
//   another meaning.
// - Hostile input never crashes, hangs or exhausts the caller: every walk
//   is bounded by its directory, the input's end and a total cap, and a
//   report stops at 64 MiB, marked as cut (Outcome::Cut).
// - Report may be called from any number of threads at once; calls share
//   nothing the caller can see. Nothing throws but std::bad_alloc.
// - Bytes given through Source::Bytes are only read, and only during the
//   call; a file is opened read-only and closed before the call returns.
// - The names, members and meanings below stay; later releases may add
//   functions, members at the end of a struct and enumerators at the end
//   of an enum.
// Not promised: binary compatibility across C++ standard libraries
// (std::string crosses the interface), and anything in headers outside
// include/tabrix/.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "tabrix/export.h"

namespace tabrix::api {

// What a report is written as.
enum class Format {
    Json,  // one JSON document, ended by a line break
    Text,  // the fixed-column text report
};

// How each image's optional header is read.
enum class Layout {
    Auto,  // in the layout its Magic names, as the Windows loader reads it
    Pe32,  // every image in the PE32 layout, whatever its Magic says
};

struct Options {
    // The parts, as the command's -s takes them: "all" (the seven default
    // parts), "full" (every part), or a comma list of part names
    // ("info,dos,file,optional,sections,exports,imports,debug,...").
    std::string parts = "all";
    Format format = Format::Json;
    Layout layout = Layout::Auto;
};

// Where the image comes from.
class Source {
public:
    // The file at path; the report names it by this path.
    static Source File(std::string path) { return Source(std::move(path), nullptr, 0, false); }
    // size bytes at data, kept unchanged by the caller during the call;
    // the report names the image `name` (empty: no name).
    static Source Bytes(const void* data, size_t size, std::string name = std::string()) {
        return Source(std::move(name), data, size, true);
    }

    const std::string& Name() const { return m_name; }
    const void* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    bool InMemory() const { return m_inMemory; }

private:
    Source(std::string name, const void* data, size_t size, bool inMemory)
        : m_name(std::move(name)), m_data(data), m_size(size), m_inMemory(inMemory) {}

    std::string m_name;
    const void* m_data;
    size_t m_size;
    bool m_inMemory;
};

enum class Outcome {
    Written,       // the whole report is in the buffer
    Cut,           // the report reached its 64 MiB ceiling and ends there, marked so
    InputChanged,  // the file changed while it was read; the report is marked so
    LoadFailed,    // the image could not be loaded; the buffer is empty
    BadOptions,    // a part name is unknown; the buffer is empty
};

struct Status {
    Outcome outcome = Outcome::Written;
    // LoadFailed: the step that failed, named as the command's JSON error
    // document names it: "open" or "read" when the system refused, else
    // the header that is missing or came up short ("dos_header",
    // "signature", "file_header", ...).
    std::string step;
    // LoadFailed and BadOptions: what failed, as the command says it
    // ("No such file or directory", "not a PE image: no MZ signature",
    // "file too short for the PE file header").
    std::string message;
    // LoadFailed: why the input is no PE image at all, as the Windows
    // loader would refuse it ("no MZ signature", "the file is empty", ...);
    // empty for a PE image that came up short or could not be read.
    std::string notPeImage;

    // True when the buffer holds the report: Written, Cut or InputChanged.
    bool HasReport() const {
        return outcome == Outcome::Written || outcome == Outcome::Cut || outcome == Outcome::InputChanged;
    }
    bool ok() const { return outcome == Outcome::Written; }
};

// Loads the image and puts its report in `report`, replacing what it held
// (its capacity is kept, so a buffer reused across calls is not
// reallocated each time).
TABRIX_API Status Report(const Source& source, const Options& options, std::string& report);

// The JSON document the command writes in an image's place when it cannot
// be loaded (the name, the failed step and the message), ended by a line
// break: what a JSON Lines writer puts in the failed image's line.
TABRIX_API std::string ErrorDocument(const std::string& name, const Status& status);

// The library's version, "1.0.0.1": the command's.
TABRIX_API const char* Version();

}  // namespace tabrix::api
