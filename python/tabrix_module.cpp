// tabrix._tabrix: the library's Report for Python. The work runs with the
// GIL released; what Python sees is built in tabrix/__init__.py from the
// outcome, the failed step, the message, the report's bytes and why the
// input is no PE image.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

#include "tabrix/tabrix.h"

namespace py = pybind11;

namespace {

tabrix::api::Options MakeOptions(const std::string& parts, bool layoutAuto, bool json) {
    tabrix::api::Options options;
    options.parts = parts;
    options.layout = layoutAuto ? tabrix::api::Layout::Auto : tabrix::api::Layout::Pe32;
    options.format = json ? tabrix::api::Format::Json : tabrix::api::Format::Text;
    return options;
}

// Each thread's report buffer, kept from call to call: a report built in
// fresh memory pays a page fault for every page it grows into. One that
// grew past a few megabytes (a damaged image's report cut at the ceiling)
// gives its memory back.
constexpr size_t kKeptBuffer = 4 << 20;

py::tuple Run(const tabrix::api::Source& source, const tabrix::api::Options& options) {
    thread_local std::string report;
    tabrix::api::Status status;
    {
        py::gil_scoped_release release;
        status = tabrix::api::Report(source, options, report);
    }
    py::tuple result = py::make_tuple(static_cast<int>(status.outcome), status.step, py::bytes(status.message),
                                      py::bytes(report), py::bytes(status.notPeImage));
    if (report.capacity() > kKeptBuffer) std::string().swap(report);
    return result;
}

// The bytes of a file's path, as the command gets them in argv.
py::tuple ReportPath(const py::bytes& path, const std::string& parts, bool layoutAuto, bool json) {
    return Run(tabrix::api::Source::File(std::string(path)), MakeOptions(parts, layoutAuto, json));
}

// Any object with a contiguous buffer (bytes, bytearray, memoryview, mmap,
// a NumPy array), held for the call so that it cannot be resized meanwhile.
py::tuple ReportBuffer(const py::object& buffer, const py::bytes& name, const std::string& parts, bool layoutAuto,
                       bool json) {
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    struct Release {
        Py_buffer* view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    return Run(tabrix::api::Source::Bytes(view.buf, static_cast<size_t>(view.len), std::string(name)),
               MakeOptions(parts, layoutAuto, json));
}

py::bytes ErrorDocument(const py::bytes& name, const std::string& step, const py::bytes& message) {
    tabrix::api::Status status;
    status.outcome = tabrix::api::Outcome::LoadFailed;
    status.step = step;
    status.message = message;
    return py::bytes(tabrix::api::ErrorDocument(std::string(name), status));
}

}  // namespace

PYBIND11_MODULE(_tabrix, module) {
    module.doc() = "The reports of the tabrix command, made in this process.";
    module.def("report_path", &ReportPath, py::arg("path"), py::arg("parts"), py::arg("layout_auto"),
               py::arg("json"));
    module.def("report_buffer", &ReportBuffer, py::arg("buffer"), py::arg("name"), py::arg("parts"),
               py::arg("layout_auto"), py::arg("json"));
    module.def("error_document", &ErrorDocument, py::arg("name"), py::arg("step"), py::arg("message"));
    module.attr("version") = tabrix::api::Version();
    // The outcomes, as tabrix::api::Outcome numbers them.
    module.attr("WRITTEN") = static_cast<int>(tabrix::api::Outcome::Written);
    module.attr("CUT") = static_cast<int>(tabrix::api::Outcome::Cut);
    module.attr("INPUT_CHANGED") = static_cast<int>(tabrix::api::Outcome::InputChanged);
    module.attr("LOAD_FAILED") = static_cast<int>(tabrix::api::Outcome::LoadFailed);
    module.attr("BAD_OPTIONS") = static_cast<int>(tabrix::api::Outcome::BadOptions);
}
